// EmbeddingModel: what every text-embedding model of this module is, and the
// pooling and normalisation that turn per-token states into one vector per
// text.
//
// A model is a module tree (its dotted parameter paths are the checkpoint's
// tensor names after sanitize()) with a forward operation. After loading, a
// model holds no state that a call changes; it is not synchronised, so one
// caller at a time uses it (ModelContainer serialises access).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "array/Array.h"
#include "array/nn/Module.h"

namespace embedding_models {

struct EmbeddingModelOutput {
  /// Per-token states the model exposes, batch × length × width.
  std::optional<nd::Array> hiddenStates;
  /// The model's own pooled output, batch × width.
  std::optional<nd::Array> poolerOutput;
  /// One unit-length vector per text, batch × dimension.
  nd::Array textEmbeds;
};

using WeightMap = std::map<std::string, nd::Array>;

class EmbeddingModel : public nd::nn::Module {
 public:
  /// Token ids are integers, batch B × length L; the attention mask (B × L)
  /// is set at real tokens and clear at padding, padding on the right.
  /// Throws ConfigurationError for token ids or lengths beyond the model's
  /// tables.
  virtual EmbeddingModelOutput operator()(const nd::Array& inputs, const std::optional<nd::Array>& positionIds,
                                          const std::optional<nd::Array>& tokenTypeIds,
                                          const std::optional<nd::Array>& attentionMask) = 0;
  /// The checkpoint's tensors renamed onto this model's parameter paths,
  /// tensors the model has no place for dropped.
  virtual WeightMap sanitize(WeightMap weights) const = 0;
};

/// `name` with every occurrence of `part` removed, in one left-to-right pass:
/// the checkpoint renaming the architectures' sanitize() share.
std::string removingOccurrences(const std::string& name, const std::string& part);

/// The masked mean over the sequence axis: hidden states B × L × H, mask
/// B × L (boolean, integer or floating; other values weigh). Rows without a
/// set entry give zeros. Result float32 or wider, B × H.
nd::Array meanPooling(const nd::Array& lastHiddenState, const nd::Array& attentionMask);

/// The state at position (count of set mask entries − 1), floored at 0, per
/// row: the last real token of a right-padded row. B × H.
nd::Array lastTokenPooling(const nd::Array& lastHiddenState, const nd::Array& attentionMask);

/// Every vector along the last axis divided by its Euclidean length, the
/// length floored at 1e-9.
nd::Array normalizeEmbeddings(const nd::Array& x);

/// The module's parameter count: quantised layers count scales × group size,
/// other leaves the elements of their parameters.
std::int64_t numParameters(nd::nn::Module& module);

}  // namespace embedding_models
