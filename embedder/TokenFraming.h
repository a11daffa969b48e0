// Token framing and the batch runner of the on-device embedder.
//
// TokenFrame: the special ids a tokenizer puts in front of and behind a
// text's own ids, found once per tokenizer by a probe, so that an over-long
// input can be cut to its budget and still begin with the prefix and end
// with the suffix. runBatch: one forward pass over a batch of id lists, padded
// to a power-of-two length, with the vector width optionally cut and
// renormalised, and every value checked to be finite.
//
// Pure functions and values; runBatch uses the model it is given, which the
// caller holds exclusively.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "embedding_models/EmbeddingModel.h"
#include "tokenizers/PretrainedTokenizer.h"

namespace embedder {

using TokenIds = std::vector<std::int64_t>;
using Vector = std::vector<float>;

struct TokenFrame {
  TokenIds prefix;
  TokenIds suffix;
  bool operator==(const TokenFrame&) const = default;

  /// The frame from one text encoded with special tokens and without them,
  /// or nothing when the plain ids do not occur inside the framed ones.
  static std::optional<TokenFrame> probe(const TokenIds& with, const TokenIds& without);
  /// prefix, the first ids of `ids` that fit `maxTokens`, suffix.
  TokenIds fit(const TokenIds& ids, std::int64_t maxTokens) const;
};

/// A batch whose output held a value that is not finite.
class EmbedderFailure : public std::runtime_error {
 public:
  explicit EmbedderFailure(std::int64_t rows)
      : std::runtime_error("the embedding model produced non-finite values in a batch of " + std::to_string(rows)),
        rows_(rows) {}
  std::int64_t rows() const noexcept { return rows_; }

 private:
  std::int64_t rows_;
};

/// The ids of one input: `instruction` directly followed by `text`; with a
/// frame, encoded without special tokens and fitted; without one, encoded
/// with them and cut to `maxTokens`.
TokenIds encodeInput(const tokenizers::PretrainedTokenizer& tokenizer, const std::optional<std::string>& instruction,
                     const std::string& text, const std::optional<TokenFrame>& frame, std::int64_t maxTokens);

/// One vector per list, in order. Throws EmbedderFailure for a non-finite
/// value, or the model's own error.
std::vector<Vector> runBatch(const std::vector<TokenIds>& batch, std::int64_t padId,
                             const std::optional<std::int64_t>& dimension, embedding_models::EmbeddingModel& model);

}  // namespace embedder
