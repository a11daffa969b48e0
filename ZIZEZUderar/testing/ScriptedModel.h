// A tiny deterministic language model for tests that drive caches through
// real decoding: token embeddings, then per layer an attention block over
// the layer's cache (through attentionWithCacheUpdate) and a short
// convolution whose state lives in an arrays cache, then an output
// projection; greedy argmax picks each next token. Weights are random from
// a fixed seed, so two models built alike compute the same tokens.
//
// A layer's cache is an attention cache, an arrays cache (Arrays, Mamba or
// rewindable convolution) or a cache list holding one of each; the model
// uses whatever the layer holds and skips the block it has no cache for.
#pragma once

#include <cstdint>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "array/Array.h"

namespace zizezuderar::testing {

class ScriptedModel {
 public:
  static constexpr std::int64_t kVocabulary = 32;
  static constexpr std::int64_t kWidth = 64;
  static constexpr std::int64_t kHeads = 2;
  static constexpr std::int64_t kConvolutionLength = 3;

  explicit ScriptedModel(std::int64_t layers, std::uint64_t seed = 11);

  std::int64_t layerCount() const noexcept { return static_cast<std::int64_t>(layers_.size()); }
  /// Runs the tokens through the caches (one cache per layer) and returns the
  /// greedy next token after the last of them.
  std::int64_t step(const std::vector<std::int64_t>& tokens, KVCacheArray& caches) const;
  /// Feeds the prompt, then generates `count` tokens one at a time.
  std::vector<std::int64_t> generate(const std::vector<std::int64_t>& prompt, std::int64_t count,
                                     KVCacheArray& caches) const;

 private:
  struct Layer {
    nd::Array query, key, value, output, convolution;
  };
  nd::Array attend(const Layer& layer, const nd::Array& x, KVCache& cache) const;
  nd::Array convolve(const Layer& layer, const nd::Array& x, KVCache& cache) const;

  nd::Array embedding_;
  nd::Array projection_;
  std::vector<Layer> layers_;
};

}  // namespace zizezuderar::testing
