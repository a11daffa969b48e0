// Building the plain pre-norm decoder most architectures are: an embedding,
// identical pre-norm blocks (RMSNorm, attention over q/k/v/o projections,
// gated feed-forward) and a final RMSNorm, under the family's checkpoint
// keys. An architecture describes its shape once (widths, biases, rotary
// layer per block, scales) and gets the inner model and the top model's
// settings from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TextLM/dense/DenseLayers.h"
#include "TextLM/dense/DenseModel.h"

namespace textlm::dense {

struct PreNormShape {
  std::int64_t vocabularySize = 0;
  std::int64_t hiddenSize = 0;
  std::int64_t layers = 0;
  std::int64_t heads = 0;
  std::int64_t kvHeads = 0;
  std::int64_t headDim = 0;
  std::int64_t intermediateSize = 0;
  float normEps = 1e-5f;
  bool projectionBias = false;
  bool outputBias = false;
  bool mlpBias = false;
  /// The rotary layer of block i; absent for a block without one.
  std::function<std::optional<zizezuderar::RotaryLayer>(std::int64_t block)> rope = nullptr;
  /// The attention scale; head dimension^−0.5 when absent.
  std::optional<float> attentionScale = std::nullopt;
  /// Multiplies each sub-layer's output before it joins the residual.
  std::optional<float> residualScale = std::nullopt;
  /// Multiplies the token embeddings before the first block.
  std::optional<float> embeddingScale = std::nullopt;
  /// Makes each norm (blocks and final); RMSNorm of the width with
  /// `normEps` when absent.
  std::function<std::shared_ptr<nd::nn::Module>()> norm = nullptr;
  /// Adjusts block i's attention settings (keys, query/key norms, …).
  std::function<void(AttentionSettings&, std::int64_t block)> attention = nullptr;
  /// Makes block i's feed-forward; the gated SiLU one when absent.
  std::function<std::shared_ptr<FeedForwardLayer>(std::int64_t block)> feedForward = nullptr;
  /// Parallel blocks (one norm feeding both sub-layers) instead of
  /// pre-norm ones.
  bool parallelBlocks = false;
  /// Blocks with these norms (NormedBlock) instead of pre-norm ones.
  std::optional<NormKeys> blockNorms = std::nullopt;
  std::optional<SlidingWindowLayout> slidingLayout = std::nullopt;
  /// A parameterless norm of the embeddings before the first block.
  std::shared_ptr<nd::nn::Module> embeddingNorm = nullptr;
  BlockKeys blockKeys = {};
  InnerKeys innerKeys = {};
};

/// The attention settings of block i of the shape.
AttentionSettings attentionSettings(const PreNormShape& shape, std::int64_t block);

/// The blocks of the shape, in order.
std::vector<std::shared_ptr<DecoderBlock>> buildPreNormBlocks(const PreNormShape& shape);
/// A norm of the shape (its `norm`, or RMSNorm of the width).
std::shared_ptr<nd::nn::Module> buildPreNormNorm(const PreNormShape& shape);

std::shared_ptr<DenseInner> buildPreNormInner(const PreNormShape& shape);

/// Top-model settings: kv heads repeated per block, the tie flag given.
DenseModelSettings preNormModelSettings(const PreNormShape& shape, bool tieWordEmbeddings);

}  // namespace textlm::dense
