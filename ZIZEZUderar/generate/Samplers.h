// The token samplers a generation chooses from (samplerFor in
// SamplingParameters.h picks one):
//
//   ArgMaxSampler       greedy: the largest logit of each row
//   TopPSampler         log-softmax, then top-p, min-p and top-k filters (each
//                       optional), then a categorical draw at the temperature
//   CategoricalSampler  a categorical draw over logits / temperature
//
// The random samplers draw inside their own random state, so a seed gives the
// same tokens from the same logits. The state is shared by copies of a
// sampler: copies draw from one sequence. A sampler is used by one task at a
// time. The temperature is used as given (0 or negative values included).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ZIZEZUderar/generate/LogitProcessor.h"
#include "array/Array.h"
#include "array/Random.h"

namespace zizezuderar {

class ArgMaxSampler final : public LogitSampler {
 public:
  nd::Array sample(const nd::Array& logits) override;
};

class TopPSampler final : public LogitSampler {
 public:
  /// Keeps top-p only when 0 < topP < 1, top-k only when topK > 0 and min-p
  /// only when minP > 0; an absent seed gives an unseeded random state.
  TopPSampler(float temperature, float topP, std::int64_t topK, float minP, std::optional<std::uint64_t> seed);

  nd::Array sample(const nd::Array& logits) override;

  std::optional<float> topP() const noexcept { return topP_; }
  std::optional<std::int64_t> topK() const noexcept { return topK_; }
  std::optional<float> minP() const noexcept { return minP_; }
  float temperature() const noexcept { return temperature_; }

 private:
  float temperature_;
  std::optional<float> topP_;
  std::optional<std::int64_t> topK_;
  std::optional<float> minP_;
  std::shared_ptr<nd::random::RandomState> randomState_;
};

class CategoricalSampler final : public LogitSampler {
 public:
  CategoricalSampler(float temperature, std::optional<std::uint64_t> seed);

  nd::Array sample(const nd::Array& logits) override;

  float temperature() const noexcept { return temperature_; }

 private:
  float temperature_;
  std::shared_ptr<nd::random::RandomState> randomState_;
};

/// The filters of TopPSampler, on log probabilities [rows, vocabulary]; kept
/// entries are unchanged and the others become negative infinity.
///
/// Top-p keeps the most probable tokens whose probabilities add up to more
/// than p; min-p keeps those at least minP times as probable as the best one;
/// top-k keeps k entries (ties at the k-th place as the partition falls).
nd::Array applyTopP(const nd::Array& logProbabilities, float topP);
nd::Array applyMinP(const nd::Array& logProbabilities, float minP);
nd::Array applyTopK(const nd::Array& logProbabilities, std::int64_t topK);

}  // namespace zizezuderar
