#include "server/testing/QuibStandIn.h"

#include <nlohmann/json.hpp>

namespace server::testing {

std::string orlanzaObject(const std::string& extra) {
  return R"({"turn_id":"turn-1","mode":"lexical","cold_start":false,"partitions":2,"weighted_partitions":1,)"
         R"("bias_tokens":4,"bias_max_abs":0.5,"gate":0.25,"observations":3,"labelled":1,"reliability":0.5,)"
         R"("training_scheduled":false,"encode_ms":2.0)" +
         extra + "}";
}

std::string traceBrief(const std::string& traceId) {
  return R"(,"trace":{"trace_id":)" + nlohmann::json(traceId).dump() +
         R"(,"level":"summary","steps":2,"mean_entropy_pre":1,"mean_entropy_post":1,"mean_entropy_shift":0,)"
         R"("total_kl":0,"total_gain":0,"mean_mass_into_mask":0,"divergence_rate":0,"flipped_argmax_steps":0,)"
         R"("sampled_in_mask_share":0})";
}

std::string contentChunk(const std::string& content) {
  return R"({"choices":[{"delta":{"content":)" + nlohmann::json(content).dump() + "}}]}";
}

std::string storedTrace(const std::string& level, bool withGrounding) {
  std::string trace =
      R"({"traceId":"t","level":")" + level +
      R"(","mode":"lexical","steps":[{"index":0,"sampled":5,"counterfactual":5,"sampledText":"Hi","entropyPre":1,)"
      R"("entropyPost":0.5,"kl":0.25,"logprobPre":-1,"logprobPost":-0.5,"rankPre":2,"rankPost":1,)"
      R"("massIntoMask":0.125,"inMask":true}],"summary":{"steps":1,"meanEntropyPre":1,"meanEntropyPost":0.5,)"
      R"("meanEntropyShift":-0.5,"totalKL":0.25,"totalGain":0.5,"divergenceRate":0,"partitionAttribution":{}})";
  if (withGrounding) trace += R"(,"grounding":{"measured":false,"skippedReason":"no context","cacheReused":false,)"
                              R"("promptTokens":0,"bareTokens":0,"sharedPrefixTokens":0,"prefillMillis":0,)"
                              R"("scoreMillis":0,"summary":{"steps":0,"contentTokens":0,"grounding":0,)"
                              R"("unsupportedShare":0,"contradictedShare":0,"drift":0,"driftShare":0,)"
                              R"("contextDependence":0,"meanContextKL":0,"meanEntropyCtx":0,"meanEntropyBare":0,)"
                              R"("hallucinationRisk":0,"parrotShare":0,"unattributed":0},"attribution":[],)"
                              R"("steps":[]})";
  return trace + "}";
}

Environment tokenEnvironment(const http::testing::StandInServer& quib, const std::string& token) {
  return {{"QUIB_BASE", quib.baseUrl()}, {"QUIB_TOKEN", token}};
}

}  // namespace server::testing
