#include "TextLM/dense/PreNormDecoder.h"

#include <cmath>

namespace textlm::dense {

AttentionSettings attentionSettings(const PreNormShape& shape, std::int64_t block) {
  return {.hiddenSize = shape.hiddenSize,
          .heads = shape.heads,
          .kvHeads = shape.kvHeads,
          .headDim = shape.headDim,
          .projectionBias = shape.projectionBias,
          .outputBias = shape.outputBias,
          .rope = shape.rope ? shape.rope(block) : std::nullopt,
          .scale = shape.attentionScale.value_or(1.0f / std::sqrt(static_cast<float>(shape.headDim)))};
}

std::shared_ptr<DenseInner> buildPreNormInner(const PreNormShape& shape) {
  std::vector<std::shared_ptr<DecoderBlock>> blocks;
  for (std::int64_t i = 0; i < shape.layers; ++i) {
    GatedSettings mlp{.hiddenSize = shape.hiddenSize, .intermediateSize = shape.intermediateSize, .bias = shape.mlpBias};
    blocks.push_back(std::make_shared<PreNormBlock>(
        std::make_shared<DenseAttention>(attentionSettings(shape, i)), std::make_shared<GatedMLP>(mlp),
        rmsNorm(shape.hiddenSize, shape.normEps), rmsNorm(shape.hiddenSize, shape.normEps), BlockKeys{},
        shape.residualScale));
  }
  return std::make_shared<DenseInner>(
      std::make_shared<nd::nn::Embedding>(static_cast<int>(shape.vocabularySize), static_cast<int>(shape.hiddenSize)),
      std::move(blocks), rmsNorm(shape.hiddenSize, shape.normEps), InnerKeys{}, shape.embeddingScale);
}

DenseModelSettings preNormModelSettings(const PreNormShape& shape, bool tieWordEmbeddings) {
  return {.vocabularySize = shape.vocabularySize,
          .kvHeads = std::vector<std::int64_t>(static_cast<std::size_t>(shape.layers), shape.kvHeads),
          .tieWordEmbeddings = tieWordEmbeddings,
          .hiddenSize = shape.hiddenSize};
}

}  // namespace textlm::dense
