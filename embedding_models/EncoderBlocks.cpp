#include "embedding_models/EncoderBlocks.h"

#include <cmath>

#include "array/Ops.h"

namespace embedding_models {

using nd::Array;
using nd::nn::Embedding;
using nd::nn::LayerNorm;

EncoderEmbedding::EncoderEmbedding(int vocabularySize, int hiddenSize, int positionTableSize,
                                   int typeVocabularySize, float layerNormEps)
    : wordEmbeddings(this, "word_embeddings", std::make_shared<Embedding>(vocabularySize, hiddenSize)),
      norm(this, "LayerNorm", std::make_shared<LayerNorm>(hiddenSize, layerNormEps)),
      tokenTypeEmbeddings(this, "token_type_embeddings",
                          typeVocabularySize > 0 ? std::make_shared<Embedding>(typeVocabularySize, hiddenSize)
                                                 : nullptr),
      positionEmbeddings(this, "position_embeddings", std::make_shared<Embedding>(positionTableSize, hiddenSize)) {}

Array EncoderEmbedding::operator()(const Array& ids, const std::optional<Array>& tokenTypeIds) const {
  const Array positions = nd::broadcastTo(nd::arange(ids.dim(1), nd::Dtype::int64), ids.shape());
  Array e = (*wordEmbeddings)(ids) + (*positionEmbeddings)(positions);
  if (tokenTypeIds && tokenTypeEmbeddings.has_value()) e = e + (*tokenTypeEmbeddings)(*tokenTypeIds);
  return (*norm)(e);
}

Array multiHeadAttention(const Array& queries, const Array& keys, const Array& values,
                         const std::optional<Array>& mask, int heads, int headSize) {
  const auto splitHeads = [&](const Array& x) {
    return nd::transpose(nd::reshape(x, {x.dim(0), x.dim(1), heads, headSize}), {0, 2, 1, 3});
  };
  const Array q = splitHeads(queries);
  const Array k = splitHeads(keys);
  const Array v = splitHeads(values);
  Array scores = nd::matmul(q, nd::transpose(k, {0, 1, 3, 2})) /
                 static_cast<double>(std::sqrt(static_cast<float>(headSize)));
  if (mask) scores = scores + *mask;
  const Array context = nd::transpose(nd::matmul(nd::softmax(scores, -1, false), v), {0, 2, 1, 3});
  return nd::reshape(context, {queries.dim(0), queries.dim(1), heads * headSize});
}

Array maskOrAllReal(const Array& inputs, const std::optional<Array>& attentionMask) {
  return attentionMask ? *attentionMask : nd::ones({inputs.dim(0), inputs.dim(1)}, nd::Dtype::float32);
}

}  // namespace embedding_models
