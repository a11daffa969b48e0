// Strict reading of what the probe receives from Quib.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "server/probe/records/Decoding.h"

namespace server::probe {
namespace {

const std::string kBrief =
    R"("turn_id":"t","mode":"dense","cold_start":false,"partitions":2,"weighted_partitions":1,"bias_tokens":3,)"
    R"("bias_max_abs":0.5,"gate":2,"observations":5,"labelled":1,"reliability":0.25,"training_scheduled":false,)"
    R"("encode_ms":1.5)";

std::string chunkWithOrlanza(const std::string& members) {
  return R"({"choices":[{"delta":{"content":"x"}}],"orlanza":{)" + kBrief + members + "}}";
}

const std::string kGroundingBrief =
    R"("grounding":{"measured":false,"skipped_reason":"cloud","grounding":0,"drift":0,"drift_share":0,)"
    R"("context_dependence":0,"mean_context_kl":0,"hallucination_risk":0,"parrot_share":0,"content_tokens":0,)"
    R"("prefill_ms":0,"score_ms":0,"attribution":[]})";

TEST(ChunkReading, ReadsOrlanzaObjectsStrictly) {
  const Chunk plain = decodeChunk(chunkWithOrlanza(R"(,"trained_at":null,"extra":{"new":1})"));
  ASSERT_TRUE(plain.orlanza);
  EXPECT_FALSE(plain.orlanza->trainedAt);
  EXPECT_FALSE(plain.orlanza->trace);
  EXPECT_FALSE(plain.orlanza->grounding);
  EXPECT_EQ(plain.orlanza->gate, 2.0f);

  const Chunk withBrief = decodeChunk(chunkWithOrlanza("," + kGroundingBrief));
  ASSERT_TRUE(withBrief.orlanza->grounding);
  EXPECT_EQ(withBrief.orlanza->grounding->skippedReason, "cloud");
  EXPECT_TRUE(withBrief.orlanza->grounding->attribution.empty());

  std::string withoutAttribution = kGroundingBrief;
  withoutAttribution.replace(withoutAttribution.find(R"(,"attribution":[])"), 17, "");
  const std::string unreadable[] = {
      R"({"orlanza":{)" + kBrief.substr(kBrief.find(',') + 1) + "}}",  // no turn_id
      chunkWithOrlanza("," + withoutAttribution),
      chunkWithOrlanza(R"(,"trace":{"trace_id":"a"})"),
      R"({"choices":[],"auto_memory":"yes"})",
      R"({"choices":{}})",
      "not json",
  };
  for (const auto& payload : unreadable) EXPECT_ANY_THROW(decodeChunk(payload)) << payload;
}

TEST(ChunkReading, FractionalIntegersAreRefused) {
  std::string brief = kBrief;
  brief.replace(brief.find(R"("partitions":2)"), 14, R"("partitions":2.5)");
  EXPECT_ANY_THROW(decodeChunk(R"({"orlanza":{)" + brief + "}}"));
}

TEST(ChunkReading, TellsErrorFramesFromChunks) {
  EXPECT_EQ(decodeStreamFailure(R"({"error":{"message":"boom","type":"x"}})").error.message, "boom");
  EXPECT_FALSE(decodeStreamFailure(R"({"error":{}})").error.message);
  EXPECT_ANY_THROW(decodeStreamFailure(R"({"error":"boom"})"));
  const Chunk chunk = decodeChunk(R"({"error":"boom"})");
  EXPECT_TRUE(chunk.choices.empty());
}

const std::string kSummary =
    R"("summary":{"steps":0,"meanEntropyPre":0,"meanEntropyPost":1,"meanEntropyShift":0,"totalKL":0,"totalGain":0,)"
    R"("divergenceRate":0,"partitionAttribution":{}})";

TEST(TraceReading, ReadsOptionalMembersAndRefusesBadSeeds) {
  const Trace trace = decodeTrace(R"({"traceId":"t","level":"full","mode":"off","seed":0,"mask":null,"steps":[],)" +
                                  kSummary + R"(,"grounding":null,"unknown":[1,2]})");
  EXPECT_EQ(trace.seed, 0u);
  EXPECT_FALSE(trace.mask);
  EXPECT_FALSE(trace.grounding);
  EXPECT_TRUE(trace.steps.empty());
  EXPECT_FALSE(trace.summary.firstDivergenceStep);

  for (const char* seed : {"-1", "1.5", "\"1\""}) {
    EXPECT_ANY_THROW(decodeTrace(R"({"traceId":"t","level":"full","mode":"off","steps":[],"seed":)" +
                                 std::string(seed) + "," + kSummary + "}"))
        << seed;
  }
  const std::string stepWithoutEntropyPost =
      R"({"index":0,"sampled":1,"counterfactual":1,"entropyPre":0,"kl":0,"logprobPre":0,"logprobPost":0,)"
      R"("rankPre":0,"rankPost":0,"massIntoMask":0,"inMask":false})";
  EXPECT_ANY_THROW(decodeTrace(R"({"traceId":"t","level":"full","mode":"off","steps":[)" + stepWithoutEntropyPost +
                               "]," + kSummary + "}"));
}

const std::string kReportArrays = R"("rows":[],"correlations":[],"bins":[],"citations":[],"mostDrifted":[])";

TEST(GroundingReportReading, AcceptsNonFiniteStringsAndOptionalMembers) {
  const auto report = decodeGroundingReport(R"({"owner":"o",)" + kReportArrays + "}");
  EXPECT_FALSE(report.unmeasured);
  EXPECT_FALSE(decodeGroundingReport(R"({"owner":"o","unmeasured":null,)" + kReportArrays + "}").unmeasured);
  EXPECT_TRUE(decodeGroundingReport(R"({"owner":"o","unmeasured":{},)" + kReportArrays + "}").unmeasured->empty());

  const auto nan = decodeGroundingReport(
      R"({"owner":"o","rows":[],"correlations":[{"x":"a","y":"b","pearson":"nan","n":3},{"x":"a","y":"b","n":1}],)"
      R"("bins":[{"label":"l","count":0}],"citations":[],"mostDrifted":[]})");
  ASSERT_EQ(nan.correlations.size(), 2u);
  EXPECT_TRUE(std::isnan(*nan.correlations[0].pearson));
  EXPECT_FALSE(nan.correlations[1].pearson);
  EXPECT_FALSE(nan.bins[0].meanGrounding);

  const std::string row = R"({"turnId":"t","grounding":0,"drift":0,"driftShare":"inf","hallucinationRisk":0})";
  const std::string unreadable[] = {
      R"({"owner":"o","rows":[)" + row + R"(],"correlations":[],"bins":[],"citations":[],"mostDrifted":[]})",
      R"({"owner":"o","unmeasured":{"a":1.5},)" + kReportArrays + "}",
      R"({"owner":"o","rows":[],"correlations":[],"citations":[],"mostDrifted":[]})",
  };
  for (const auto& body : unreadable) EXPECT_ANY_THROW(decodeGroundingReport(body)) << body;
}

TEST(ProvidersReading, NeedsDefaultAndRowState) {
  const auto payload = decodeProviders(
      R"({"providers":[{"id":"local","available":true,"state":"ready","model":"m","progress":null,"extra":1}],)"
      R"("default":"local"})");
  ASSERT_EQ(payload.providers.size(), 1u);
  EXPECT_FALSE(payload.providers[0].progress);
  EXPECT_ANY_THROW(decodeProviders(R"({"providers":[]})"));
  EXPECT_ANY_THROW(decodeProviders(R"({"providers":[{"id":"l","available":true,"model":"m"}],"default":"l"})"));
}

}  // namespace
}  // namespace server::probe
