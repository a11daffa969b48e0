#include "Lattix/index/PartitionData.h"

#include <cstring>

namespace lattix {

std::optional<std::vector<float>> PartitionData::embeddingFloats() const {
  if (!embedding || embedding->size() % sizeof(float) != 0) return std::nullopt;
  std::vector<float> floats(embedding->size() / sizeof(float));
  if (!floats.empty()) std::memcpy(floats.data(), embedding->data(), embedding->size());
  return floats;
}

}  // namespace lattix
