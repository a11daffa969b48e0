// In-place compression of a model's caches: once a plain layer cache
// (KVCacheSimple or a subclass) holds more positions than the compression
// start, it is replaced in the list by its compressed form. Layers not yet
// long enough stay plain and count as pending; a later call converts them.
// Cache lists are opened and their leaves replaced in place; rotating,
// state, auxiliary and already compressed caches are never touched, and a
// plain cache whose shape the target cannot take stays plain (not pending).
//
// Each conversion returns true when no plain layer is left waiting for its
// start, so callers can stop calling. None of them throws.
//
// This build has no rotation-and-codebook or variance-normalised cache
// class: under those strategies only the boundary layers that turbo-quant
// keeps 8-bit affine are converted; other plain layers past the start stay
// plain (and are reported skipped by the status of KVCacheStatus.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cacheplan/KVCacheConfiguration.h"

namespace zizezuderar {

/// Plain caches past the start become affine-quantised caches.
bool maybeAffineQuantizeKVCache(KVCacheArray& caches, std::int64_t bits, std::int64_t groupSize,
                                std::int64_t compressionStart);

/// Plain caches past the start on a protected boundary path become 8-bit
/// affine caches (group size 64); the others stay plain.
bool maybeTurboQuantizeKVCache(KVCacheArray& caches, std::int64_t keyBits, std::int64_t valueBits,
                               std::int64_t quantizedKVStart);

/// Plain caches past the start whose head sizes the variance-normalised
/// cache could not take stay plain; the others stay plain too, since the
/// class is not available here.
bool maybeVarianceNormalizeKVCache(KVCacheArray& caches, std::int64_t keyBits, std::int64_t valueBits,
                                   std::int64_t tileSize, std::int64_t sinkhornIterations,
                                   std::int64_t compressionStart);

/// The conversion of the strategy (full precision converts nothing and
/// answers true).
bool convertForStrategy(KVCacheArray& caches, const KVCacheConfiguration::Strategy& strategy);

/// The loose generation fields' form: resolves them into a plan (an unknown
/// scheme or a resolution error changes nothing) and runs its conversion.
void maybeQuantizeKVCache(KVCacheArray& caches, std::optional<std::int64_t> kvBits, std::int64_t kvGroupSize,
                          std::int64_t quantizedKVStart, const std::optional<std::string>& kvScheme);

}  // namespace zizezuderar
