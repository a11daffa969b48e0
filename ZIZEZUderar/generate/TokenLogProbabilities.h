// Per-token log probabilities: the sampled token's own and the most likely
// alternatives. Iterators record them as deferred arrays, computed with the
// token, and handlers read them back (materialize) only when they emit them.
// Plain values; nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"
#include "array/Array.h"

namespace zizezuderar {

struct GenerateTokenLogProbability {
  TokenId token = 0;
  /// Natural logarithm.
  float logProbability = 0;
  bool operator==(const GenerateTokenLogProbability&) const = default;
};

struct GenerateTokenLogProbabilities {
  GenerateTokenLogProbability chosen;
  /// Most likely first; may include the chosen token.
  std::vector<GenerateTokenLogProbability> topLogProbabilities;
  bool operator==(const GenerateTokenLogProbabilities&) const = default;
};

/// Logits [rows, vocabulary] as log probabilities (bfloat16 computed in
/// float32).
nd::Array logProbabilityDistribution(const nd::Array& logits);

class DeferredTokenLogProbabilities {
 public:
  /// From log probabilities [n, V] and the n sampled ids, with the top
  /// min(max(topK, 0), V) alternatives.
  DeferredTokenLogProbabilities(const nd::Array& logProbabilities, const nd::Array& token, std::int64_t topK);

  /// One record per token, in order: row i of the concatenated logits
  /// belongs to token i. Empty without topK or tokens. Evaluation of the
  /// records' arrays is scheduled.
  static std::vector<DeferredTokenLogProbabilities> recording(const std::vector<nd::Array>& tokens,
                                                              const std::vector<nd::Array>& logits,
                                                              std::optional<std::int64_t> topK);

  /// The arrays still to be computed (not the token).
  std::vector<nd::Array> arrays() const;
  /// Reads the values back (waiting for them).
  GenerateTokenLogProbabilities materialize() const;

  const nd::Array& token() const noexcept { return token_; }
  const nd::Array& chosenLogProbability() const noexcept { return chosenLogProbability_; }
  const std::optional<nd::Array>& topTokenIDs() const noexcept { return topTokenIDs_; }
  const std::optional<nd::Array>& topLogProbabilities() const noexcept { return topLogProbabilities_; }

 private:
  DeferredTokenLogProbabilities(nd::Array token, nd::Array chosen, std::optional<nd::Array> topIds,
                                std::optional<nd::Array> topValues)
      : token_(std::move(token)),
        chosenLogProbability_(std::move(chosen)),
        topTokenIDs_(std::move(topIds)),
        topLogProbabilities_(std::move(topValues)) {}

  nd::Array token_;
  nd::Array chosenLogProbability_;  // [n, 1] float32
  std::optional<nd::Array> topTokenIDs_;          // [n, k] int32
  std::optional<nd::Array> topLogProbabilities_;  // [n, k] float32
};

}  // namespace zizezuderar
