#include "server/probe/records/Decoding.h"

#include <nlohmann/json.hpp>

#include "platform/json/Json.h"
#include "server/probe/records/Fields.h"

namespace server::probe {
namespace {

using namespace fields;
using platform::json::ReadOptions;

template <typename Read>
auto decodeDocument(std::string_view bytes, const ReadOptions& options, Read read) {
  const nlohmann::json document = platform::json::parse(bytes);
  return read(Decoder(document, options));
}

OrlanzaDiagnostics::TraceBrief traceBrief(const Decoder& value) {
  const auto o = value.object();
  OrlanzaDiagnostics::TraceBrief t;
  t.traceId = o.member("trace_id").string();
  t.level = o.member("level").string();
  t.seed = optional(o, "seed", unsignedInteger);
  t.steps = o.member("steps").int64();
  t.meanEntropyPre = o.member("mean_entropy_pre").float32();
  t.meanEntropyPost = o.member("mean_entropy_post").float32();
  t.meanEntropyShift = o.member("mean_entropy_shift").float32();
  t.totalKl = o.member("total_kl").float32();
  t.totalGain = o.member("total_gain").float32();
  t.meanMassIntoMask = o.member("mean_mass_into_mask").float32();
  t.divergenceRate = o.member("divergence_rate").float32();
  t.firstDivergenceStep = optional(o, "first_divergence_step", integer);
  t.flippedArgmaxSteps = o.member("flipped_argmax_steps").int64();
  t.sampledInMaskShare = o.member("sampled_in_mask_share").float32();
  return t;
}

OrlanzaDiagnostics::GroundingBrief::Citation citation(const Decoder& value) {
  const auto o = value.object();
  return {o.member("partition_id").string(), o.member("document_id").string(), o.member("nats").float32(),
          o.member("uptake").float32(),      o.member("coverage").float32(),   o.member("parrot").float32()};
}

OrlanzaDiagnostics::GroundingBrief groundingBrief(const Decoder& value) {
  const auto o = value.object();
  OrlanzaDiagnostics::GroundingBrief g;
  g.measured = o.member("measured").boolean();
  g.skippedReason = optional(o, "skipped_reason", text);
  g.grounding = o.member("grounding").float32();
  g.drift = o.member("drift").float32();
  g.driftShare = o.member("drift_share").float32();
  g.contextDependence = o.member("context_dependence").float32();
  g.meanContextKl = o.member("mean_context_kl").float32();
  g.hallucinationRisk = o.member("hallucination_risk").float32();
  g.parrotShare = o.member("parrot_share").float32();
  g.contentTokens = o.member("content_tokens").int64();
  g.prefillMs = o.member("prefill_ms").number();
  g.scoreMs = o.member("score_ms").number();
  g.attribution = arrayOf(o.member("attribution"), citation);
  return g;
}

OrlanzaDiagnostics orlanzaDiagnostics(const Decoder& value) {
  const auto o = value.object();
  OrlanzaDiagnostics d;
  d.turnId = o.member("turn_id").string();
  d.mode = o.member("mode").string();
  d.coldStart = o.member("cold_start").boolean();
  d.partitions = o.member("partitions").int64();
  d.weightedPartitions = o.member("weighted_partitions").int64();
  d.biasTokens = o.member("bias_tokens").int64();
  d.biasMaxAbs = o.member("bias_max_abs").float32();
  d.gate = o.member("gate").float32();
  d.observations = o.member("observations").int64();
  d.labelled = o.member("labelled").int64();
  d.reliability = o.member("reliability").float32();
  d.trainedAt = optional(o, "trained_at", text);
  d.trainingScheduled = o.member("training_scheduled").boolean();
  d.encodeMs = o.member("encode_ms").number();
  d.trace = optional(o, "trace", traceBrief);
  d.grounding = optional(o, "grounding", groundingBrief);
  return d;
}

Chunk::Choice choice(const Decoder& value) {
  const auto o = value.object();
  return {optional(o, "delta", [](const Decoder& delta) {
    return Chunk::Choice::Delta{optional(delta.object(), "content", text)};
  })};
}

Trace::Token token(const Decoder& value) {
  const auto o = value.object();
  return {o.member("id").int64(), optional(o, "text", text), o.member("logprob").float32()};
}

Trace::Mask mask(const Decoder& value) {
  const auto o = value.object();
  return {arrayOf(o.member("tokenIds"), integer), arrayOf(o.member("bias"), real32),
          arrayOf(o.member("partitionIds"), text),
          optional(o, "tokenTexts", [](const Decoder& texts) { return arrayOf(texts, text); })};
}

Trace::Step traceStep(const Decoder& value) {
  const auto o = value.object();
  const auto tokens = [](const Decoder& list) { return arrayOf(list, token); };
  Trace::Step s;
  s.index = o.member("index").int64();
  s.sampled = o.member("sampled").int64();
  s.counterfactual = o.member("counterfactual").int64();
  s.sampledText = optional(o, "sampledText", text);
  s.counterfactualText = optional(o, "counterfactualText", text);
  s.entropyPre = o.member("entropyPre").float32();
  s.entropyPost = o.member("entropyPost").float32();
  s.kl = o.member("kl").float32();
  s.logprobPre = o.member("logprobPre").float32();
  s.logprobPost = o.member("logprobPost").float32();
  s.rankPre = o.member("rankPre").int64();
  s.rankPost = o.member("rankPost").int64();
  s.massIntoMask = o.member("massIntoMask").float32();
  s.inMask = o.member("inMask").boolean();
  s.topPre = optional(o, "topPre", tokens);
  s.topPost = optional(o, "topPost", tokens);
  s.movement = optional(o, "movement", [](const Decoder& list) { return arrayOf(list, real32); });
  return s;
}

Trace::Summary traceSummary(const Decoder& value) {
  const auto o = value.object();
  Trace::Summary s;
  s.steps = o.member("steps").int64();
  s.meanEntropyPre = o.member("meanEntropyPre").float32();
  s.meanEntropyPost = o.member("meanEntropyPost").float32();
  s.meanEntropyShift = o.member("meanEntropyShift").float32();
  s.totalKL = o.member("totalKL").float32();
  s.totalGain = o.member("totalGain").float32();
  s.divergenceRate = o.member("divergenceRate").float32();
  s.firstDivergenceStep = optional(o, "firstDivergenceStep", integer);
  o.member("partitionAttribution").object().forEach([&](std::string_view key, const Decoder& share) {
    s.partitionAttribution.emplace_back(std::string(key), share.float32());
  });
  return s;
}

Trace::Grounding::Summary groundingSummary(const Decoder& value) {
  const auto o = value.object();
  Trace::Grounding::Summary s;
  s.steps = o.member("steps").int64();
  s.contentTokens = o.member("contentTokens").int64();
  s.grounding = o.member("grounding").float32();
  s.unsupportedShare = o.member("unsupportedShare").float32();
  s.contradictedShare = o.member("contradictedShare").float32();
  s.drift = o.member("drift").float32();
  s.driftShare = o.member("driftShare").float32();
  s.firstDriftStep = optional(o, "firstDriftStep", integer);
  s.contextDependence = o.member("contextDependence").float32();
  s.meanContextKL = o.member("meanContextKL").float32();
  s.meanEntropyCtx = o.member("meanEntropyCtx").float32();
  s.meanEntropyBare = o.member("meanEntropyBare").float32();
  s.hallucinationRisk = o.member("hallucinationRisk").float32();
  s.parrotShare = o.member("parrotShare").float32();
  s.unattributed = o.member("unattributed").float32();
  return s;
}

Trace::Grounding::Attribution groundingAttribution(const Decoder& value) {
  const auto o = value.object();
  Trace::Grounding::Attribution a;
  a.partitionId = o.member("partitionId").string();
  a.documentId = o.member("documentId").string();
  a.nats = o.member("nats").float32();
  a.uptake = o.member("uptake").float32();
  a.intent = o.member("intent").float32();
  a.coverage = o.member("coverage").float32();
  a.parrot = o.member("parrot").float32();
  a.relevancy = o.member("relevancy").float32();
  return a;
}

Trace::Grounding::Step groundingStep(const Decoder& value) {
  const auto o = value.object();
  Trace::Grounding::Step s;
  s.index = o.member("index").int64();
  s.token = o.member("token").int64();
  s.text = optional(o, "text", text);
  s.influence = o.member("influence").float32();
  s.contextKL = o.member("contextKL").float32();
  s.tuneText = optional(o, "tuneText", text);
  s.tuneNats = o.member("tuneNats").float32();
  s.drift = o.member("drift").float32();
  s.kind = o.member("kind").string();
  s.risk = o.member("risk").float32();
  s.pushes = optional(o, "pushes", [](const Decoder& list) { return arrayOf(list, token); });
  s.rankBare = optional(o, "rankBare", integer);
  return s;
}

Trace::Grounding traceGrounding(const Decoder& value) {
  const auto o = value.object();
  Trace::Grounding g;
  g.measured = o.member("measured").boolean();
  g.skippedReason = optional(o, "skippedReason", text);
  g.cacheReused = o.member("cacheReused").boolean();
  g.promptTokens = o.member("promptTokens").int64();
  g.bareTokens = o.member("bareTokens").int64();
  g.sharedPrefixTokens = o.member("sharedPrefixTokens").int64();
  g.prefillMillis = o.member("prefillMillis").number();
  g.scoreMillis = o.member("scoreMillis").number();
  g.summary = groundingSummary(o.member("summary"));
  g.attribution = arrayOf(o.member("attribution"), groundingAttribution);
  g.steps = arrayOf(o.member("steps"), groundingStep);
  return g;
}

Trace trace(const Decoder& value) {
  const auto o = value.object();
  Trace t;
  t.traceId = o.member("traceId").string();
  t.level = o.member("level").string();
  t.mode = o.member("mode").string();
  t.seed = optional(o, "seed", unsignedInteger);
  t.mask = optional(o, "mask", mask);
  t.steps = arrayOf(o.member("steps"), traceStep);
  t.summary = traceSummary(o.member("summary"));
  t.grounding = optional(o, "grounding", traceGrounding);
  return t;
}

GroundingReportPayload::Row reportRow(const Decoder& value) {
  const auto o = value.object();
  return {o.member("turnId").string(),     o.member("grounding").float32(),
          o.member("drift").float32(),      o.member("driftShare").float32(),
          o.member("hallucinationRisk").float32(), o.member("steered").boolean()};
}

GroundingReportPayload::Correlation correlation(const Decoder& value) {
  const auto o = value.object();
  return {o.member("x").string(), o.member("y").string(), optional(o, "pearson", real64), o.member("n").int64()};
}

GroundingReportPayload::Bin bin(const Decoder& value) {
  const auto o = value.object();
  return {o.member("label").string(), o.member("count").int64(), optional(o, "meanGrounding", real64),
          optional(o, "meanDrift", real64), optional(o, "meanRisk", real64)};
}

GroundingReportPayload::Citation reportCitation(const Decoder& value) {
  const auto o = value.object();
  return {o.member("documentId").string(), o.member("turns").int64(), o.member("nats").number(),
          o.member("meanUptake").number()};
}

GroundingReportPayload groundingReport(const Decoder& value) {
  const auto o = value.object();
  GroundingReportPayload p;
  p.owner = o.member("owner").string();
  p.rows = arrayOf(o.member("rows"), reportRow);
  p.correlations = arrayOf(o.member("correlations"), correlation);
  p.bins = arrayOf(o.member("bins"), bin);
  p.citations = arrayOf(o.member("citations"), reportCitation);
  p.mostDrifted = arrayOf(o.member("mostDrifted"), reportRow);
  p.unmeasured = optional(o, "unmeasured", [](const Decoder& counts) {
    std::vector<std::pair<std::string, std::int64_t>> entries;
    counts.object().forEach(
        [&](std::string_view key, const Decoder& count) { entries.emplace_back(std::string(key), count.int64()); });
    return entries;
  });
  return p;
}

ProvidersPayload::Row::Status providerStatus(const Decoder& value) {
  const auto o = value.object();
  ProvidersPayload::Row::Status s;
  s.observations = optional(o, "observations", integer);
  s.labelled = optional(o, "labelled", integer);
  s.trainedAt = optional(o, "trained_at", text);
  s.reliability = optional(o, "reliability", real64);
  s.lastBiasMagnitude = optional(o, "last_bias_magnitude", real64);
  s.store = optional(o, "store", text);
  s.turnsMeasured = optional(o, "turns_measured", integer);
  s.groundingMean = optional(o, "grounding_mean", real64);
  s.driftMean = optional(o, "drift_mean", real64);
  s.hallucinationRiskMean = optional(o, "hallucination_risk_mean", real64);
  return s;
}

ProvidersPayload::Row providerRow(const Decoder& value) {
  const auto o = value.object();
  ProvidersPayload::Row r;
  r.id = o.member("id").string();
  r.available = o.member("available").boolean();
  r.state = o.member("state").string();
  r.progress = optional(o, "progress", real64);
  r.model = o.member("model").string();
  r.reason = optional(o, "reason", text);
  r.orlanza = optional(o, "orlanza", providerStatus);
  r.isDefault = optional(o, "default", boolean);
  return r;
}

}  // namespace

QuibHTTP::SignIn decodeSignIn(std::string_view bytes) {
  return decodeDocument(bytes, {}, [](const Decoder& value) {
    const auto o = value.object();
    return QuibHTTP::SignIn{o.member("access_token").string(), o.member("user_id").string()};
  });
}

StreamFailure decodeStreamFailure(std::string_view bytes) {
  return decodeDocument(bytes, {}, [](const Decoder& value) {
    const auto detail = value.object().member("error").object();
    return StreamFailure{{optional(detail, "message", text)}};
  });
}

Chunk decodeChunk(std::string_view bytes) {
  return decodeDocument(bytes, {}, [](const Decoder& value) {
    const auto o = value.object();
    Chunk chunk;
    chunk.choices = optional(o, "choices", [](const Decoder& list) { return arrayOf(list, choice); })
                        .value_or(std::vector<Chunk::Choice>{});
    chunk.orlanza = optional(o, "orlanza", orlanzaDiagnostics);
    chunk.autoMemory = optional(o, "auto_memory", boolean);
    return chunk;
  });
}

Trace decodeTrace(std::string_view bytes) { return decodeDocument(bytes, {}, trace); }

ProvidersPayload decodeProviders(std::string_view bytes) {
  return decodeDocument(bytes, {}, [](const Decoder& value) {
    const auto o = value.object();
    return ProvidersPayload{arrayOf(o.member("providers"), providerRow), o.member("default").string()};
  });
}

GroundingReportPayload decodeGroundingReport(std::string_view bytes) {
  ReadOptions options;
  options.nonFinite = platform::json::NonFiniteNumbers::strings;
  return decodeDocument(bytes, options, groundingReport);
}

}  // namespace server::probe
