#include "TextLM/dense/PreNormDecoder.h"

#include <cmath>

namespace textlm::dense {

AttentionSettings attentionSettings(const PreNormShape& shape, std::int64_t block) {
  AttentionSettings settings{.hiddenSize = shape.hiddenSize,
          .heads = shape.heads,
          .kvHeads = shape.kvHeads,
          .headDim = shape.headDim,
          .projectionBias = shape.projectionBias,
          .outputBias = shape.outputBias,
          .rope = shape.rope ? shape.rope(block) : std::nullopt,
          .scale = shape.attentionScale.value_or(1.0f / std::sqrt(static_cast<float>(shape.headDim)))};
  if (shape.attention) shape.attention(settings, block);
  return settings;
}

std::shared_ptr<nd::nn::Module> buildPreNormNorm(const PreNormShape& shape) {
  return shape.norm ? shape.norm() : rmsNorm(shape.hiddenSize, shape.normEps);
}

std::vector<std::shared_ptr<DecoderBlock>> buildPreNormBlocks(const PreNormShape& shape) {
  const auto norm = [&] { return buildPreNormNorm(shape); };
  const auto feedForward = [&](std::int64_t block) -> std::shared_ptr<FeedForwardLayer> {
    if (shape.feedForward) return shape.feedForward(block);
    return std::make_shared<GatedMLP>(
        GatedSettings{.hiddenSize = shape.hiddenSize, .intermediateSize = shape.intermediateSize, .bias = shape.mlpBias});
  };
  std::vector<std::shared_ptr<DecoderBlock>> blocks;
  for (std::int64_t i = 0; i < shape.layers; ++i) {
    auto attention = std::make_shared<DenseAttention>(attentionSettings(shape, i));
    if (shape.blockNorms) {
      blocks.push_back(std::make_shared<NormedBlock>(std::move(attention), feedForward(i), *shape.blockNorms, norm,
                                                     shape.blockKeys));
    } else if (shape.parallelBlocks) {
      blocks.push_back(std::make_shared<ParallelBlock>(std::move(attention), feedForward(i), norm(), shape.blockKeys));
    } else {
      blocks.push_back(std::make_shared<PreNormBlock>(std::move(attention), feedForward(i), norm(), norm(), shape.blockKeys,
                                                      shape.residualScale));
    }
  }
  return blocks;
}

std::shared_ptr<DenseInner> buildPreNormInner(const PreNormShape& shape) {
  return std::make_shared<DenseInner>(
      std::make_shared<nd::nn::Embedding>(static_cast<int>(shape.vocabularySize), static_cast<int>(shape.hiddenSize)),
      buildPreNormBlocks(shape), buildPreNormNorm(shape), shape.innerKeys, shape.embeddingScale, shape.slidingLayout,
      shape.embeddingNorm);
}

DenseModelSettings preNormModelSettings(const PreNormShape& shape, bool tieWordEmbeddings) {
  return {.vocabularySize = shape.vocabularySize,
          .kvHeads = std::vector<std::int64_t>(static_cast<std::size_t>(shape.layers), shape.kvHeads),
          .tieWordEmbeddings = tieWordEmbeddings,
          .hiddenSize = shape.hiddenSize};
}

}  // namespace textlm::dense
