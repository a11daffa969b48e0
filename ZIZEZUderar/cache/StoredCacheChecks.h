// Checks of a cache's stored form beyond its layout, made by each class's
// restore before anything is built: a prompt-cache file is outside input,
// so every shape, element type and number that later updates and attention
// rely on is checked here. Each throws KVCacheError "Corrupt prompt cache:
// invalid <class> stored state." for the first fault found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "array/Array.h"

namespace zizezuderar {

/// Keys and values (or nothing): rank 4, floating, agreeing on batch, heads
/// and positions, with at least one head and one element per head.
void checkStoredKeyValues(const std::vector<nd::Array>& state, std::string_view className);

/// A rotating cache's stored numbers [keep, maxSize, step, offset, idx] and
/// its buffers: a window of at least 1 that holds the kept prefix, a step
/// of at least 1, no negative offset, a write index inside the buffers.
void checkStoredRotating(const std::vector<nd::Array>& state, const std::vector<std::int64_t>& numbers);

/// A quantised cache's [step, offset, groupSize, bits] and its six arrays
/// (codes, scales and biases of keys, then of values): a supported group
/// size and bit width, uint32 codes and floating scales and biases of one
/// batch, head and position count, sizes that agree, offset within them.
void checkStoredQuantized(const std::vector<nd::Array>& state, const std::vector<std::int64_t>& numbers);

/// A chunked cache's chunk size (at least 1 when present) and start
/// position (not negative).
void checkStoredChunked(std::optional<std::int64_t> chunkSize, std::int64_t startPosition);

/// An arrays cache's slot count as stored (the metadata's count, else one
/// slot per array): not negative and at most 64; a class with a fixed count
/// gives it as `required`.
void checkStoredSlotCount(const std::vector<nd::Array>& state, const std::vector<std::string>& metaState,
                          std::optional<std::int64_t> required, std::string_view className);

/// A convolution cache's state length and rollback capacity, whose sum must
/// stay within the signed 64-bit range.
void checkStoredConvolution(std::int64_t stateLength, std::int64_t rollbackCapacity);

}  // namespace zizezuderar
