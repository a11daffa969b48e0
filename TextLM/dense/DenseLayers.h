// The layers the dense decoders are made of: attention over a layer cache,
// feed-forward networks, decoder blocks and the inner model (embedding,
// blocks, final norm), each with its checkpoint keys.
//
// The plain forms here are the Llama shape: rotary attention with grouped
// key-value heads, a gated feed-forward, pre-norm blocks. Architectures
// that differ subclass a layer and override the hook where they depart, or
// give a layer of their own that implements the same interface
// (AttentionLayer, FeedForwardLayer, DecoderBlock), so the inner model and
// the top model stay the same for all of them.
//
// Queries, keys and values stay [B, heads, L, d] between projection and
// attention; grouped heads are never expanded. Layers keep nothing between
// calls but their parameters: every call writes only the cache it is given.
// One thread at a time may run a model.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/rope/RotaryLayer.h"
#include "array/Array.h"
#include "array/Fast.h"
#include "array/nn/Embedding.h"
#include "array/nn/Linear.h"
#include "array/nn/Module.h"
#include "array/nn/Normalization.h"

namespace textlm::dense {

// --- helpers ------------------------------------------------------------------

/// [B, L, heads × d] to [B, heads, L, d].
nd::Array splitHeads(const nd::Array& x, std::int64_t heads);
/// [B, heads, L, d] to [B, L, heads × d].
nd::Array mergeHeads(const nd::Array& x);
/// Rotates x [B, heads, L, d] from the cache's rotary offset (0 without one).
nd::Array rotate(const zizezuderar::RotaryLayer& rope, const nd::Array& x, const zizezuderar::KVCache* cache);
/// An RMSNorm, WeightlessRMSNorm or LayerNorm (with or without bias)
/// applied to x; any other module is a programming error
/// (std::logic_error).
nd::Array normalize(const nd::nn::Module& norm, const nd::Array& x);

enum class Activation { silu, gelu, geluApproximate, relu, reluSquared };

/// RMS normalisation without a learned scale: x / sqrt(mean(x²) + eps)
/// over the last axis. It has no parameters.
class WeightlessRMSNorm : public nd::nn::Module {
 public:
  explicit WeightlessRMSNorm(float eps) : eps_(eps) {}
  std::string typeName() const override { return "WeightlessRMSNorm"; }
  nd::Array operator()(const nd::Array& x) const;

 private:
  float eps_;
};
nd::Array activate(Activation activation, const nd::Array& x);

// --- interfaces ---------------------------------------------------------------

/// A layer that mixes positions: x [B, L, D] with the call's mask and the
/// layer's cache (may be null) to [B, L, D].
class AttentionLayer : public nd::nn::Module {
 public:
  virtual nd::Array operator()(const nd::Array& x, const nd::fast::MaskMode& mask,
                               zizezuderar::KVCache* cache) const = 0;
};

/// A position-wise network: [..., D] to [..., D].
class FeedForwardLayer : public nd::nn::Module {
 public:
  virtual nd::Array operator()(const nd::Array& x) const = 0;
};

/// One decoder block: [B, L, D] to [B, L, D].
class DecoderBlock : public nd::nn::Module {
 public:
  virtual nd::Array operator()(const nd::Array& x, const nd::fast::MaskMode& mask,
                               zizezuderar::KVCache* cache) const = 0;
};

// --- attention ----------------------------------------------------------------

/// Where an attention layer normalises its queries and keys (RMSNorm):
/// over the whole projection before the split into heads, or per head
/// before or after the rotary embedding.
enum class QueryKeyNorm { none, wholeProjection, perHeadBeforeRotation, perHeadAfterRotation };

struct AttentionSettings {
  std::int64_t hiddenSize = 0;
  std::int64_t heads = 0;
  std::int64_t kvHeads = 0;
  std::int64_t headDim = 0;
  /// Bias on the query, key and value projections, and on the output.
  bool projectionBias = false;
  bool outputBias = false;
  /// Absent: the layer uses no rotary embedding.
  std::optional<zizezuderar::RotaryLayer> rope = std::nullopt;
  float scale = 1.0f;
  std::string queryKey = "q_proj";
  std::string keyKey = "k_proj";
  std::string valueKey = "v_proj";
  std::string outputKey = "o_proj";
  /// When set, one projection under this key gives queries, keys and
  /// values side by side (widths heads × d, kv heads × d, kv heads × d)
  /// in place of the three separate ones.
  std::optional<std::string> fusedKey = std::nullopt;
  QueryKeyNorm queryKeyNorm = QueryKeyNorm::none;
  float queryKeyNormEps = 1e-6f;
  /// Query/key norms without a learned scale (no q_norm/k_norm weights).
  bool queryKeyNormWeightless = false;
  std::string queryNormKey = "q_norm";
  std::string keyNormKey = "k_norm";
  /// Attend with 32-bit float queries, giving the result back in the
  /// values' element type.
  bool queriesInFloat32 = false;
  /// When set, the layer normalises its own input first with an RMSNorm
  /// stored under this key.
  std::optional<std::string> inputNormKey = std::nullopt;
  float inputNormEps = 1e-5f;
  /// When set, rotated queries at absolute position p are multiplied by
  /// 1 + beta · ln(1 + ⌊p / originalMaxPositions⌋) (long-context scaling).
  std::optional<std::pair<float, std::int64_t>> queryPositionScale = std::nullopt;
};

/// The long-context query scale for positions start ..< stop, shaped
/// [stop − start, 1]: 1 + beta · ln(1 + ⌊p / originalMaxPositions⌋).
nd::Array queryPositionScale(std::int64_t start, std::int64_t stop, float beta, std::int64_t originalMaxPositions);

/// Checkpoint keys (defaults): q_proj, k_proj, v_proj (hidden → heads × d,
/// kv heads × d) or one fused projection, o_proj (heads × d → hidden), and
/// with query/key norms q_norm and k_norm (width d per head, or the
/// projection's width).
class DenseAttention : public AttentionLayer {
 public:
  explicit DenseAttention(const AttentionSettings& settings);
  std::string typeName() const override { return "Attention"; }

  nd::Array operator()(const nd::Array& x, const nd::fast::MaskMode& mask,
                       zizezuderar::KVCache* cache) const override;

  const AttentionSettings& settings() const noexcept { return settings_; }

  /// The separate projections, or the fused one; the others are absent.
  std::optional<nd::nn::ModuleSlot<nd::nn::Linear>> wq;
  std::optional<nd::nn::ModuleSlot<nd::nn::Linear>> wk;
  std::optional<nd::nn::ModuleSlot<nd::nn::Linear>> wv;
  std::optional<nd::nn::ModuleSlot<nd::nn::Linear>> wqkv;
  nd::nn::ModuleSlot<nd::nn::Linear> wo;
  nd::nn::ModuleSlot<nd::nn::Module> queryNorm;
  nd::nn::ModuleSlot<nd::nn::Module> keyNorm;
  std::optional<nd::nn::ModuleSlot<nd::nn::RMSNorm>> inputNorm;

 private:
  nd::Array normalized(const nd::nn::ModuleSlot<nd::nn::Module>& norm, const nd::Array& x, QueryKeyNorm at) const;

  AttentionSettings settings_;
};

// --- feed-forward -------------------------------------------------------------

struct GatedSettings {
  std::int64_t hiddenSize = 0;
  std::int64_t intermediateSize = 0;
  bool bias = false;
  Activation activation = Activation::silu;
  std::string gateKey = "gate_proj";
  std::string downKey = "down_proj";
  std::string upKey = "up_proj";
  /// When set, one projection under this key gives gate and up side by
  /// side (the first half the gate) in place of the two separate ones.
  std::optional<std::string> fusedKey = std::nullopt;
  /// When set, the layer normalises its own input first with an RMSNorm
  /// stored under this key.
  std::optional<std::string> inputNormKey = std::nullopt;
  float inputNormEps = 1e-5f;
};

/// down(act(gate(x)) · up(x)). Keys: gate_proj, down_proj, up_proj, or the
/// fused gate-up projection and down_proj.
class GatedMLP : public FeedForwardLayer {
 public:
  explicit GatedMLP(const GatedSettings& settings);
  std::string typeName() const override { return "MLP"; }
  nd::Array operator()(const nd::Array& x) const override;

  std::optional<nd::nn::ModuleSlot<nd::nn::Linear>> gate;
  std::optional<nd::nn::ModuleSlot<nd::nn::Linear>> gateUp;
  nd::nn::ModuleSlot<nd::nn::Linear> down;
  std::optional<nd::nn::ModuleSlot<nd::nn::Linear>> up;
  std::optional<nd::nn::ModuleSlot<nd::nn::RMSNorm>> inputNorm;

 private:
  Activation activation_;
};

struct PlainMLPSettings {
  std::int64_t hiddenSize = 0;
  std::int64_t intermediateSize = 0;
  bool bias = true;
  Activation activation = Activation::geluApproximate;
  std::string inKey = "fc1";
  std::string outKey = "fc2";
};

/// out(act(in(x))), keys fc1 and fc2 by default.
class PlainMLP : public FeedForwardLayer {
 public:
  explicit PlainMLP(const PlainMLPSettings& settings);
  std::string typeName() const override { return "MLP"; }
  nd::Array operator()(const nd::Array& x) const override;

  nd::nn::ModuleSlot<nd::nn::Linear> in;
  nd::nn::ModuleSlot<nd::nn::Linear> out;

 private:
  Activation activation_;
};

// --- blocks -------------------------------------------------------------------

struct BlockKeys {
  std::string attention = "self_attn";
  std::string mlp = "mlp";
  std::string inputNorm = "input_layernorm";
  std::string postAttentionNorm = "post_attention_layernorm";
};

/// The pre-norm block: h = x + s·attn(norm₁(x)); out = h + s·mlp(norm₂(h)),
/// s the residual scale (1 by default). The norms are RMSNorm or LayerNorm
/// modules.
class PreNormBlock : public DecoderBlock {
 public:
  PreNormBlock(std::shared_ptr<AttentionLayer> attention, std::shared_ptr<FeedForwardLayer> mlp,
               std::shared_ptr<nd::nn::Module> inputNorm, std::shared_ptr<nd::nn::Module> postAttentionNorm,
               const BlockKeys& keys = {}, std::optional<float> residualScale = std::nullopt);
  std::string typeName() const override { return "TransformerBlock"; }
  nd::Array operator()(const nd::Array& x, const nd::fast::MaskMode& mask,
                       zizezuderar::KVCache* cache) const override;

  nd::nn::ModuleSlot<AttentionLayer> attention;
  nd::nn::ModuleSlot<FeedForwardLayer> mlp;
  nd::nn::ModuleSlot<nd::nn::Module> inputNorm;
  nd::nn::ModuleSlot<nd::nn::Module> postAttentionNorm;

 private:
  std::optional<float> residualScale_;
};

/// The parallel block: one norm feeds both sub-layers, whose outputs join
/// the residual together: out = x + attn(norm(x)) + mlp(norm(x)).
class ParallelBlock : public DecoderBlock {
 public:
  ParallelBlock(std::shared_ptr<AttentionLayer> attention, std::shared_ptr<FeedForwardLayer> mlp,
                std::shared_ptr<nd::nn::Module> inputNorm, const BlockKeys& keys = {});
  std::string typeName() const override { return "ParallelBlock"; }
  nd::Array operator()(const nd::Array& x, const nd::fast::MaskMode& mask,
                       zizezuderar::KVCache* cache) const override;

  nd::nn::ModuleSlot<AttentionLayer> attention;
  nd::nn::ModuleSlot<FeedForwardLayer> mlp;
  nd::nn::ModuleSlot<nd::nn::Module> inputNorm;
};

/// Keys of the four norms a block may have; absent ones are left out.
struct NormKeys {
  std::optional<std::string> beforeAttention = std::nullopt;
  std::optional<std::string> beforeFeedForward = std::nullopt;
  std::optional<std::string> afterAttention = std::nullopt;
  std::optional<std::string> afterFeedForward = std::nullopt;
};

/// A block with any of four norms around its sub-layers:
/// h = x + post₁(attn(pre₁(x))); out = h + post₂(mlp(pre₂(h))), a missing
/// norm passing its input through. Covers post-norm blocks (no pre-norms)
/// and sandwich blocks (all four). `makeNorm` builds each present norm.
class NormedBlock : public DecoderBlock {
 public:
  NormedBlock(std::shared_ptr<AttentionLayer> attention, std::shared_ptr<FeedForwardLayer> mlp, const NormKeys& norms,
              const std::function<std::shared_ptr<nd::nn::Module>()>& makeNorm, const BlockKeys& keys = {});
  std::string typeName() const override { return "NormedBlock"; }
  nd::Array operator()(const nd::Array& x, const nd::fast::MaskMode& mask,
                       zizezuderar::KVCache* cache) const override;

  nd::nn::ModuleSlot<AttentionLayer> attention;
  nd::nn::ModuleSlot<FeedForwardLayer> mlp;
  std::optional<nd::nn::ModuleSlot<nd::nn::Module>> beforeAttention;
  std::optional<nd::nn::ModuleSlot<nd::nn::Module>> beforeFeedForward;
  std::optional<nd::nn::ModuleSlot<nd::nn::Module>> afterAttention;
  std::optional<nd::nn::ModuleSlot<nd::nn::Module>> afterFeedForward;
};

// --- inner model --------------------------------------------------------------

struct InnerKeys {
  std::string embedding = "embed_tokens";
  std::string layers = "layers";
  std::string norm = "norm";
};

/// Which blocks attend over a sliding window: those blocks get the
/// windowed mask (and, with a window, a rotating cache of that size), the
/// others the full mask.
struct SlidingWindowLayout {
  /// One entry per block.
  std::vector<bool> sliding = {};
  /// Absent: sliding blocks attend without a window and keep full caches.
  std::optional<std::int64_t> window = std::nullopt;
};

/// Embedding, blocks and final norm: ids [B, L] to hidden states [B, L, D].
/// One mask for all blocks, from the first cache of the list (see
/// createAttentionMask); block i gets cache entry i. With a sliding-window
/// layout there are two masks, each computed once per call: the full one
/// from the cache of the first full block, the windowed one from the cache
/// of the first sliding block.
class DenseInner : public nd::nn::Module {
 public:
  DenseInner(std::shared_ptr<nd::nn::Embedding> embedding, std::vector<std::shared_ptr<DecoderBlock>> layers,
             std::shared_ptr<nd::nn::Module> norm, const InnerKeys& keys = {},
             std::optional<float> embeddingScale = std::nullopt,
             std::optional<SlidingWindowLayout> slidingLayout = std::nullopt,
             std::shared_ptr<nd::nn::Module> embeddingNorm = nullptr);
  std::string typeName() const override { return "ModelInner"; }

  /// REQUIRES: a cache list, when given, has an entry per block (a shorter
  /// one is refused with std::invalid_argument).
  virtual nd::Array operator()(const nd::Array& ids, zizezuderar::KVCacheArray* cache) const;

  nd::nn::ModuleSlot<nd::nn::Embedding> embedTokens;
  nd::nn::ModuleListSlot<DecoderBlock> layers;
  nd::nn::ModuleSlot<nd::nn::Module> norm;

  const std::optional<SlidingWindowLayout>& slidingLayout() const noexcept { return slidingLayout_; }

 private:
  std::optional<float> embeddingScale_;
  std::optional<SlidingWindowLayout> slidingLayout_;
  /// A parameterless norm applied to the embeddings, if any.
  std::shared_ptr<nd::nn::Module> embeddingNorm_;
};

/// An RMSNorm of `dims` with epsilon `eps`, as a shared module.
std::shared_ptr<nd::nn::Module> rmsNorm(std::int64_t dims, float eps);

}  // namespace textlm::dense
