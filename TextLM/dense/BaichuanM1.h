// The Baichuan-M1 architecture ("baichuan_m1"): pre-norm blocks whose
// attention takes queries, keys and values from one projection `W_pack`,
// passes keys and values through a learned two-tap causal convolution per
// key-value head (conv_k, conv_v) before the rotary embedding, and attends
// through the shared cache-aware routine. Every layer's cache is a
// CacheList of a MambaCache (the last raw key and value, the
// convolution's carry-over) and a KV cache, rotating for the layers listed
// in `sliding_window_layers`, which may have their own head counts. The
// output head's rows are scaled to unit length on load. Threading and
// caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TextLM/dense/DenseLayers.h"
#include "TextLM/dense/DenseModel.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct BaichuanM1Configuration {
  std::int64_t vocabularySize = 0;
  std::int64_t hiddenSize = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t attentionHeads = 0;
  std::int64_t kvHeads = 0;
  float ropeTheta = 0;
  std::int64_t slidingWindow = 0;
  std::vector<std::int64_t> slidingWindowLayers;
  std::int64_t convWindow = 0;
  float rmsNormEps = 0;
  std::optional<std::int64_t> swaAttentionHeads;
  std::optional<std::int64_t> swaKvHeads;
  bool tieWordEmbeddings = false;

  static BaichuanM1Configuration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  /// Also refuses a convolution window below 2 (the convolution reads two
  /// taps) and sliding-window head counts that cannot build a layer.
  void checkBuildable() const;
  bool isSlidingWindowLayer(std::int64_t layer) const;
};

/// out[t] = w0 · x[t − 1] + w1 · x[t] per key-value head, x [B, H, L, D],
/// filter [1, 1, H, 1, window] (taps 0 and 1 read), x[−1] from `state`
/// [B, H, 1, D] (zeros when absent).
nd::Array customConvolution(const nd::Array& x, const nd::Array& filter, const std::optional<nd::Array>& state);

class BaichuanM1Attention : public AttentionLayer {
 public:
  BaichuanM1Attention(const BaichuanM1Configuration& configuration, std::int64_t layer);
  std::string typeName() const override { return "BaichuanM1Attention"; }
  /// With a CacheList (state cache, KV cache) the convolution continues
  /// from the stored key and value and the KV cache is extended; any other
  /// cache, or none, attends over this call's positions alone.
  nd::Array operator()(const nd::Array& x, const nd::fast::MaskMode& mask,
                       zizezuderar::KVCache* cache) const override;

  nd::nn::ModuleSlot<nd::nn::Linear> wPack;
  nd::nn::ModuleSlot<nd::nn::Linear> oProj;
  nd::nn::ParameterSlot convK;
  nd::nn::ParameterSlot convV;

 private:
  std::int64_t heads_;
  std::int64_t kvHeads_;
  std::int64_t headDim_;
  std::int64_t hiddenSize_;
  float scale_;
  zizezuderar::RotaryLayer rope_;
};

class BaichuanM1Model : public DenseModel {
 public:
  explicit BaichuanM1Model(const BaichuanM1Configuration& configuration);
  std::string typeName() const override { return "BaichuanM1Model"; }

  /// Per layer a CacheList of an empty MambaCache and a KV cache (a
  /// sliding-window one for the listed layers).
  zizezuderar::KVCacheArray newCache(const zizezuderar::GenerateParameters* parameters) override;
  /// Scales each row of an unquantised lm_head.weight to unit length (in
  /// float32), then the family's clean-up.
  zizezuderar::WeightDictionary sanitize(const zizezuderar::WeightDictionary& weights) override;
  using DenseModel::sanitize;

 private:
  BaichuanM1Configuration configuration_;
};

}  // namespace textlm::dense
