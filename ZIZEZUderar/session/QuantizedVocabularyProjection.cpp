#include "ZIZEZUderar/session/QuantizedVocabularyProjection.h"

#include <algorithm>
#include <optional>
#include <typeinfo>

#include "array/Ops.h"
#include "array/nn/Embedding.h"
#include "array/nn/Linear.h"

namespace zizezuderar::chat {
namespace {

struct ProjectionSettings {
  std::int64_t vocabulary;
  std::int64_t groupSize;
};

template <class Layer>
std::optional<ProjectionSettings> qualifying(const Layer& layer) {
  const int bits = layer.bits();
  if (layer.mode() != nd::QuantizationMode::affine || (bits != 4 && bits != 6 && bits != 8)) return std::nullopt;
  return ProjectionSettings{layer.weight->dim(0), std::max<std::int64_t>(layer.groupSize(), 32)};
}

std::optional<ProjectionSettings> settingsOf(const nd::nn::Module& projection) {
  if (typeid(projection) == typeid(nd::nn::QuantizedLinear)) {
    return qualifying(static_cast<const nd::nn::QuantizedLinear&>(projection));
  }
  if (typeid(projection) == typeid(nd::nn::QuantizedEmbedding)) {
    return qualifying(static_cast<const nd::nn::QuantizedEmbedding&>(projection));
  }
  return std::nullopt;
}

/// How many parts the projection's kernel splits the hidden axis into for
/// `rows` rows.
std::int64_t partitions(std::int64_t rows, std::int64_t blocks, std::int64_t hidden, std::int64_t groupSize) {
  const std::int64_t work = ((rows + 31) / 32) * blocks;
  const std::int64_t cap = std::max<std::int64_t>(512 / work, 1);
  const std::int64_t most = std::min(hidden / groupSize, cap);
  if (most < 2) return 1;
  for (std::int64_t k = most; k >= 2; --k) {
    if (hidden % (groupSize * k) == 0) return k;
  }
  return 1;
}

}  // namespace

nd::Array quantizedVocabularyProjectionInput(const nd::Array& hiddenStates, const nd::nn::Module& projection) {
  if (hiddenStates.ndim() != 3 || hiddenStates.dim(0) != 1) return hiddenStates;
  const auto settings = settingsOf(projection);
  const std::int64_t length = hiddenStates.dim(1);
  if (!settings || length - 33 < 64) return hiddenStates;
  const std::int64_t hidden = hiddenStates.dim(-1);
  const std::int64_t blocks = (settings->vocabulary + 31) / 32;
  const std::int64_t whole = partitions(length, blocks, hidden, settings->groupSize);
  for (std::int64_t offset = (length - 33) / 64 * 64; offset > 0; offset -= 64) {
    if (partitions(length - offset, blocks, hidden, settings->groupSize) == whole) {
      return nd::sliceAxis(hiddenStates, 1, offset, length);
    }
  }
  return hiddenStates;
}

}  // namespace zizezuderar::chat
