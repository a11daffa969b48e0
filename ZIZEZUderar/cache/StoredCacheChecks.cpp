#include "ZIZEZUderar/cache/StoredCacheChecks.h"

#include <limits>

#include "ZIZEZUderar/cache/KVCacheError.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"

namespace zizezuderar {
namespace {

// The most slots an arrays cache can claim in a file; real layers hold two.
constexpr std::int64_t kMaximumSlots = 64;

void requireStored(bool condition, std::string_view className) {
  if (!condition) throw KVCacheError("Corrupt prompt cache: invalid " + std::string(className) + " stored state.");
}

bool sameLeadingAxes(const nd::Array& a, const nd::Array& b) {
  return a.ndim() == 4 && b.ndim() == 4 && a.dim(0) >= 1 && a.dim(0) == b.dim(0) && a.dim(1) == b.dim(1) && a.dim(2) == b.dim(2);
}

}  // namespace

void checkStoredKeyValues(const std::vector<nd::Array>& state, std::string_view className) {
  if (state.empty()) return;
  requireStored(state.size() == 2, className);
  const nd::Array& keys = state[0];
  const nd::Array& values = state[1];
  requireStored(sameLeadingAxes(keys, values) && nd::isFloating(keys.dtype()) && nd::isFloating(values.dtype()) &&
                    keys.dim(1) >= 1 && keys.dim(3) >= 1 && values.dim(3) >= 1,
                className);
}

void checkStoredRotating(const std::vector<nd::Array>& state, const std::vector<std::int64_t>& numbers) {
  constexpr std::string_view kName = "RotatingKVCache";
  checkStoredKeyValues(state, kName);
  requireStored(numbers.size() >= 5, kName);
  const std::int64_t keep = numbers[0], maxSize = numbers[1], step = numbers[2], offset = numbers[3],
                     idx = numbers[4];
  const std::int64_t positions = state.empty() ? 0 : state[0].dim(2);
  requireStored(maxSize >= 1 && keep >= 0 && keep <= maxSize && step >= 1 && offset >= 0 && idx >= 0 &&
                    idx <= positions,
                kName);
}

void checkStoredQuantized(const std::vector<nd::Array>& state, const std::vector<std::int64_t>& numbers) {
  constexpr std::string_view kName = "QuantizedKVCache";
  requireStored(numbers.size() == 4, kName);
  const std::int64_t offset = numbers[1], groupSize = numbers[2], bits = numbers[3];
  requireStored(offset >= 0 && (groupSize == 32 || groupSize == 64 || groupSize == 128), kName);
  requireStored(bits == 2 || bits == 3 || bits == 4 || bits == 5 || bits == 6 || bits == 8, kName);
  if (state.empty()) return;
  requireStored(state.size() == 6, kName);
  for (std::size_t part = 0; part < 6; part += 3) {
    const nd::Array& codes = state[part];
    const nd::Array& scales = state[part + 1];
    const nd::Array& biases = state[part + 2];
    requireStored(sameLeadingAxes(codes, scales) && sameLeadingAxes(codes, biases) &&
                      sameLeadingAxes(codes, state[0]) && codes.dtype() == nd::Dtype::uint32 &&
                      nd::isFloating(scales.dtype()) && nd::isFloating(biases.dtype()) &&
                      scales.dim(3) == biases.dim(3) && codes.dim(1) >= 1 && scales.dim(3) >= 1,
                  kName);
    // Codes hold headSize * bits / 32 words; scales one per group.
    requireStored(static_cast<__int128>(codes.dim(3)) * 32 ==
                      static_cast<__int128>(scales.dim(3)) * groupSize * bits,
                  kName);
  }
  requireStored(offset <= state[0].dim(2), kName);
}

void checkStoredChunked(std::optional<std::int64_t> chunkSize, std::int64_t startPosition) {
  requireStored((!chunkSize || *chunkSize >= 1) && startPosition >= 0, "ChunkedKVCache");
}

void checkStoredSlotCount(const std::vector<nd::Array>& state, const std::vector<std::string>& metaState,
                          std::optional<std::int64_t> required, std::string_view className) {
  // The count the metadata gives, else one slot per stored array.
  const std::optional<std::int64_t> stored =
      metaState.size() >= 2 ? parseDecimalInteger(metaState[0]) : std::nullopt;
  const std::int64_t slotCount = stored ? *stored : static_cast<std::int64_t>(state.size());
  requireStored(slotCount >= 0 && slotCount <= kMaximumSlots, className);
  requireStored(!required || slotCount == *required, className);
}

void checkStoredConvolution(std::int64_t stateLength, std::int64_t rollbackCapacity) {
  requireStored(stateLength <= std::numeric_limits<std::int64_t>::max() - rollbackCapacity,
                "RewindableConvolutionCache");
}

}  // namespace zizezuderar
