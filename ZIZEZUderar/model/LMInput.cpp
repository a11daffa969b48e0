#include "ZIZEZUderar/model/LMInput.h"

#include "ZIZEZUderar/ProgrammingError.h"
#include "array/Ops.h"

namespace zizezuderar {

std::int64_t THW::product() const {
  std::int64_t result = 0;
  if (__builtin_mul_overflow(t, h, &result) || __builtin_mul_overflow(result, w, &result)) {
    stopOnProgrammingError("THW product overflows a 64-bit integer");
  }
  return result;
}

std::int64_t LMInput::Text::cacheSequenceLength() const { return tokens.ndim() == 0 ? 0 : tokens.dim(-1); }

std::optional<std::vector<std::int64_t>> LMInput::Text::sequenceLengths() const {
  if (mask) {
    return nd::sum(mask->astype(nd::Dtype::int32), nd::Axes{-1}).toVector<std::int64_t>();
  }
  if (tokens.ndim() == 2) return std::vector<std::int64_t>(tokens.dim(0), tokens.dim(1));
  return std::nullopt;
}

LMInput::Text LMInput::Text::operator[](const std::vector<nd::Array::Index>& indices) const {
  std::optional<nd::Array> indexedMask;
  if (mask) indexedMask = mask->index(indices);
  return Text(tokens.index(indices), std::move(indexedMask));
}

LMInput::Text LMInput::Text::indexText(const std::vector<nd::Array::Index>& indices) const {
  return Text(tokens.index(indices), mask);
}

}  // namespace zizezuderar
