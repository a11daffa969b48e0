// A decode trace that Quib kept for an on-device turn under the Orlanza
// harness, as the probe reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server::probe {

// Plain values; members bear the names of their JSON keys. Maps read from
// JSON objects keep the object's member order.
struct Trace {
  struct Token {
    std::int64_t id = 0;
    std::optional<std::string> text;
    float logprob = 0;
  };

  struct Mask {
    std::vector<std::int64_t> tokenIds;
    std::vector<float> bias;
    std::vector<std::string> partitionIds;
    std::optional<std::vector<std::string>> tokenTexts;
  };

  struct Step {
    std::int64_t index = 0;
    std::int64_t sampled = 0;
    std::int64_t counterfactual = 0;
    std::optional<std::string> sampledText;
    std::optional<std::string> counterfactualText;
    float entropyPre = 0;
    float entropyPost = 0;
    float kl = 0;
    float logprobPre = 0;
    float logprobPost = 0;
    std::int64_t rankPre = 0;
    std::int64_t rankPost = 0;
    float massIntoMask = 0;
    bool inMask = false;
    std::optional<std::vector<Token>> topPre;
    std::optional<std::vector<Token>> topPost;
    std::optional<std::vector<float>> movement;
  };

  struct Summary {
    std::int64_t steps = 0;
    float meanEntropyPre = 0;
    float meanEntropyPost = 0;
    float meanEntropyShift = 0;
    float totalKL = 0;
    float totalGain = 0;
    float divergenceRate = 0;
    std::optional<std::int64_t> firstDivergenceStep;
    std::vector<std::pair<std::string, float>> partitionAttribution;
  };

  struct Grounding {
    struct Summary {
      std::int64_t steps = 0;
      std::int64_t contentTokens = 0;
      float grounding = 0;
      float unsupportedShare = 0;
      float contradictedShare = 0;
      float drift = 0;
      float driftShare = 0;
      std::optional<std::int64_t> firstDriftStep;
      float contextDependence = 0;
      float meanContextKL = 0;
      float meanEntropyCtx = 0;
      float meanEntropyBare = 0;
      float hallucinationRisk = 0;
      float parrotShare = 0;
      float unattributed = 0;
    };

    struct Attribution {
      std::string partitionId;
      std::string documentId;
      float nats = 0;
      float uptake = 0;
      float intent = 0;
      float coverage = 0;
      float parrot = 0;
      float relevancy = 0;
    };

    struct Step {
      std::int64_t index = 0;
      std::int64_t token = 0;
      std::optional<std::string> text;
      float influence = 0;
      float contextKL = 0;
      std::optional<std::string> tuneText;
      float tuneNats = 0;
      float drift = 0;
      std::string kind;
      float risk = 0;
      std::optional<std::vector<Token>> pushes;
      std::optional<std::int64_t> rankBare;
    };

    bool measured = false;
    std::optional<std::string> skippedReason;
    bool cacheReused = false;
    std::int64_t promptTokens = 0;
    std::int64_t bareTokens = 0;
    std::int64_t sharedPrefixTokens = 0;
    double prefillMillis = 0;
    double scoreMillis = 0;
    Summary summary;
    std::vector<Attribution> attribution;
    std::vector<Step> steps;
  };

  std::string traceId;
  std::string level;
  std::string mode;
  std::optional<std::uint64_t> seed;
  std::optional<Mask> mask;
  std::vector<Step> steps;
  Summary summary;
  std::optional<Grounding> grounding;
};

}  // namespace server::probe
