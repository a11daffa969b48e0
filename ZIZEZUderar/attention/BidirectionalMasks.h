// Additive masks for attention without causal order: 0 where a query may
// see a key, negative infinity where it may not, added to the scores before
// the softmax. (The causal masks of cache/AttentionMask.h are boolean.)
//
// The drafter of an assistant model uses them over the key-value state it
// shares with its target model: the plain mask for full-attention layers, the
// windowed one for sliding-attention layers. Pure functions; any thread.
#pragma once

#include <cstdint>

#include "array/Array.h"

namespace zizezuderar {

// [queryLen, kvLen] zeros of `dtype`: every query sees every key.
nd::Array createBidirectionalMask(std::int64_t queryLen, std::int64_t kvLen, nd::Dtype dtype);

// [queryLen, kvLen] of `dtype`, every row alike: key position j (from 0) is
// visible (0) when j < windowSize and masked (−∞) otherwise; all zeros when
// the window covers every key. Positions are 32-bit: throws
// std::invalid_argument for kvLen outside [0, 2^31 − 1] or a window below
// −2^31.
nd::Array createBidirectionalSlidingWindowMask(std::int64_t queryLen, std::int64_t kvLen, std::int64_t windowSize,
                                               nd::Dtype dtype);

}  // namespace zizezuderar
