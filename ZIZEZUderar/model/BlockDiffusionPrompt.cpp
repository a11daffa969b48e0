#include "ZIZEZUderar/model/BlockDiffusionPrompt.h"

#include "ZIZEZUderar/model/GenerateError.h"
#include "array/Ops.h"

#include <vector>

namespace zizezuderar {

std::optional<nd::Array> blockDiffusionPromptIndices(const std::optional<nd::Array>& mask, std::int64_t sequenceLength,
                                                     std::int64_t batchSize, const std::string& modelName) {
  if (batchSize != 1) throw GenerateError::unsupportedBatchSize(modelName, batchSize);
  if (!mask) return std::nullopt;
  const std::vector<std::uint8_t> flags =
      mask->astype(nd::Dtype::bool_).reshape({-1}).astype(nd::Dtype::uint8).toVector<std::uint8_t>();
  if (static_cast<std::int64_t>(flags.size()) != sequenceLength) {
    throw GenerateError::invalidAttentionMask("expected " + std::to_string(sequenceLength) +
                                              " values for a batch-one prompt, got " + std::to_string(flags.size()) +
                                              ".");
  }
  std::vector<std::int32_t> kept;
  for (std::size_t position = 0; position < flags.size(); ++position) {
    if (flags[position] != 0) kept.push_back(static_cast<std::int32_t>(position));
  }
  if (kept.empty()) throw GenerateError::invalidAttentionMask("the prompt cannot be entirely masked.");
  if (kept.size() == flags.size()) return std::nullopt;
  return nd::fromVector(kept, {static_cast<std::int64_t>(kept.size())});
}

}  // namespace zizezuderar
