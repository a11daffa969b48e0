// Quib's per-turn Orlanza object, as the probe reads it from a stream chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server::probe {

// How steering was set up for one turn, how far the owner's steering model
// has learned, and briefs of the turn's decode trace and grounding
// measurement. Plain values; members mirror the JSON object's keys.
struct OrlanzaDiagnostics {
  struct TraceBrief {
    std::string traceId;
    std::string level;
    std::optional<std::uint64_t> seed;
    std::int64_t steps = 0;
    float meanEntropyPre = 0;
    float meanEntropyPost = 0;
    float meanEntropyShift = 0;
    float totalKl = 0;
    float totalGain = 0;
    float meanMassIntoMask = 0;
    float divergenceRate = 0;
    std::optional<std::int64_t> firstDivergenceStep;
    std::int64_t flippedArgmaxSteps = 0;
    float sampledInMaskShare = 0;
  };

  struct GroundingBrief {
    struct Citation {
      std::string partitionId;
      std::string documentId;
      float nats = 0;
      float uptake = 0;
      float coverage = 0;
      float parrot = 0;
    };

    bool measured = false;
    std::optional<std::string> skippedReason;
    float grounding = 0;
    float drift = 0;
    float driftShare = 0;
    float contextDependence = 0;
    float meanContextKl = 0;
    float hallucinationRisk = 0;
    float parrotShare = 0;
    std::int64_t contentTokens = 0;
    double prefillMs = 0;
    double scoreMs = 0;
    std::vector<Citation> attribution;
  };

  std::string turnId;
  std::string mode;
  bool coldStart = false;
  std::int64_t partitions = 0;
  std::int64_t weightedPartitions = 0;
  std::int64_t biasTokens = 0;
  float biasMaxAbs = 0;
  float gate = 0;
  std::int64_t observations = 0;
  std::int64_t labelled = 0;
  float reliability = 0;
  std::optional<std::string> trainedAt;
  bool trainingScheduled = false;
  double encodeMs = 0;
  std::optional<TraceBrief> trace;
  std::optional<GroundingBrief> grounding;
};

}  // namespace server::probe
