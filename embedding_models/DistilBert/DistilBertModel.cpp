#include "embedding_models/DistilBert/DistilBertModel.h"

#include <cmath>

#include "array/Ops.h"
#include "array/nn/Embedding.h"
#include "array/nn/Linear.h"
#include "array/nn/Normalization.h"
#include "embedding_models/Bert/BertModel.h"
#include "embedding_models/ConfigurationChecks.h"

namespace embedding_models {

using nd::Array;
using nd::nn::Embedding;
using nd::nn::LayerNorm;
using nd::nn::Linear;
using nd::nn::ModuleListSlot;
using nd::nn::ModuleSlot;

DistilBertConfiguration DistilBertConfiguration::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  DistilBertConfiguration c;
  c.layer_norm_eps = object.optional<float>("layer_norm_eps").value_or(c.layer_norm_eps);
  c.max_trained_positions = object.optional<int>("max_trained_positions").value_or(c.max_trained_positions);
  c.vocab_size = object.optional<int>("vocab_size").value_or(c.vocab_size);
  c.max_position_embeddings = object.optional<int>("max_position_embeddings").value_or(c.max_position_embeddings);
  c.model_type = object.required<std::string>("model_type");
  c.hidden_size = object.optional<int>("dim").value_or(c.hidden_size);
  c.num_hidden_layers = object.optional<int>("n_layers").value_or(c.num_hidden_layers);
  c.num_attention_heads = object.optional<int>("n_heads").value_or(c.num_attention_heads);
  c.intermediate_size = object.optional<int>("hidden_dim").value_or(c.intermediate_size);
  return c;
}

namespace distilbert {

class BertEmbedding : public nd::nn::Module {
 public:
  explicit BertEmbedding(const DistilBertConfiguration& c)
      : word_embeddings(this, "word_embeddings", std::make_shared<Embedding>(c.vocab_size, c.hidden_size)),
        LayerNorm_(this, "LayerNorm", std::make_shared<LayerNorm>(c.hidden_size, c.layer_norm_eps)),
        position_embeddings(this, "position_embeddings",
                            std::make_shared<Embedding>(c.max_position_embeddings, c.hidden_size)) {}

  Array operator()(const Array& ids) const {
    const Array positions = nd::broadcastTo(nd::arange(ids.dim(1), nd::Dtype::int64), ids.shape());
    return (*LayerNorm_)((*word_embeddings)(ids) + (*position_embeddings)(positions));
  }

  ModuleSlot<Embedding> word_embeddings;
  ModuleSlot<LayerNorm> LayerNorm_;
  ModuleSlot<Embedding> position_embeddings;
};

class BertAttention : public nd::nn::Module {
 public:
  explicit BertAttention(const DistilBertConfiguration& c)
      : numAttentionHeads(c.num_attention_heads),
        attentionHeadSize(c.hidden_size / c.num_attention_heads),
        allHeadSize(numAttentionHeads * attentionHeadSize),
        q_lin(this, "q_lin", std::make_shared<Linear>(c.hidden_size, allHeadSize)),
        k_lin(this, "k_lin", std::make_shared<Linear>(c.hidden_size, allHeadSize)),
        v_lin(this, "v_lin", std::make_shared<Linear>(c.hidden_size, allHeadSize)),
        out_lin(this, "out_lin", std::make_shared<Linear>(allHeadSize, c.hidden_size)) {}

  Array operator()(const Array& x, const std::optional<Array>& mask) const {
    const Array q = splitHeads((*q_lin)(x));
    const Array k = splitHeads((*k_lin)(x));
    const Array v = splitHeads((*v_lin)(x));
    Array scores = nd::matmul(q, nd::transpose(k, {0, 1, 3, 2})) /
                   static_cast<double>(std::sqrt(static_cast<float>(attentionHeadSize)));
    if (mask) scores = scores + *mask;
    const Array context = nd::transpose(nd::matmul(nd::softmax(scores, -1, false), v), {0, 2, 1, 3});
    return (*out_lin)(nd::reshape(context, {x.dim(0), x.dim(1), allHeadSize}));
  }

  int numAttentionHeads;
  int attentionHeadSize;
  int allHeadSize;
  ModuleSlot<Linear> q_lin;
  ModuleSlot<Linear> k_lin;
  ModuleSlot<Linear> v_lin;
  ModuleSlot<Linear> out_lin;

 private:
  Array splitHeads(const Array& x) const {
    return nd::transpose(nd::reshape(x, {x.dim(0), x.dim(1), numAttentionHeads, attentionHeadSize}), {0, 2, 1, 3});
  }
};

class FFN : public nd::nn::Module {
 public:
  explicit FFN(const DistilBertConfiguration& c)
      : lin1(this, "lin1", std::make_shared<Linear>(c.hidden_size, c.intermediate_size)),
        lin2(this, "lin2", std::make_shared<Linear>(c.intermediate_size, c.hidden_size)) {}
  Array operator()(const Array& x) const { return (*lin2)(nd::gelu((*lin1)(x))); }
  ModuleSlot<Linear> lin1;
  ModuleSlot<Linear> lin2;
};

class TransformerBlock : public nd::nn::Module {
 public:
  explicit TransformerBlock(const DistilBertConfiguration& c)
      : attention(this, "attention", std::make_shared<BertAttention>(c)),
        sa_layer_norm(this, "sa_layer_norm", std::make_shared<LayerNorm>(c.hidden_size, c.layer_norm_eps)),
        ffn(this, "ffn", std::make_shared<FFN>(c)),
        output_layer_norm(this, "output_layer_norm", std::make_shared<LayerNorm>(c.hidden_size, c.layer_norm_eps)) {}

  Array operator()(const Array& x, const std::optional<Array>& mask) const {
    const Array a = (*sa_layer_norm)(x + (*attention)(x, mask));
    return (*output_layer_norm)(a + (*ffn)(a));
  }

  ModuleSlot<BertAttention> attention;
  ModuleSlot<LayerNorm> sa_layer_norm;
  ModuleSlot<FFN> ffn;
  ModuleSlot<LayerNorm> output_layer_norm;
};

class BertEncoder : public nd::nn::Module {
 public:
  explicit BertEncoder(const DistilBertConfiguration& c) : layer(this, "layer", makeLayers(c)) {}

  Array operator()(Array h, const std::optional<Array>& mask) const {
    for (std::size_t i = 0; i < layer.size(); ++i) h = layer[i](h, mask);
    return h;
  }

  ModuleListSlot<TransformerBlock> layer;

 private:
  static std::vector<std::shared_ptr<TransformerBlock>> makeLayers(const DistilBertConfiguration& c) {
    std::vector<std::shared_ptr<TransformerBlock>> layers;
    for (int i = 0; i < c.num_hidden_layers; ++i) layers.push_back(std::make_shared<TransformerBlock>(c));
    return layers;
  }
};

}  // namespace distilbert

namespace {
const DistilBertConfiguration& checked(const DistilBertConfiguration& c) {
  checkBuildableSizes(c.vocab_size, c.num_hidden_layers, c.num_attention_heads);
  return c;
}
}  // namespace

DistilBertModel::DistilBertModel(const DistilBertConfiguration& configuration)
    : configuration_(checked(configuration)),
      embedding(this, "embeddings", std::make_shared<distilbert::BertEmbedding>(configuration)),
      transformer(this, "transformer", std::make_shared<distilbert::BertEncoder>(configuration)) {}

EmbeddingModelOutput DistilBertModel::operator()(const Array& inputs, const std::optional<Array>&,
                                                 const std::optional<Array>&,
                                                 const std::optional<Array>& attentionMask) {
  checkTokenIds(inputs, configuration_.vocab_size);
  checkSequenceLength(inputs, configuration_.max_position_embeddings);
  const Array mask = attentionMask ? *attentionMask : nd::ones({inputs.dim(0), inputs.dim(1)}, nd::Dtype::float32);
  const Array x = (*transformer)((*embedding)(inputs), extendedAttentionMask(mask));
  return {x, std::nullopt, normalizeEmbeddings(meanPooling(x, mask))};
}

WeightMap DistilBertModel::sanitize(WeightMap weights) const {
  WeightMap out;
  for (auto& [name, array] : weights) {
    bool dropped = false;
    for (const char* part : {"position_ids", "vocab_transform", "vocab_layer_norm", "vocab_projector"})
      dropped = dropped || name.find(part) != std::string::npos;
    if (!dropped) out.insert_or_assign(removingOccurrences(name, "distilbert."), std::move(array));
  }
  return out;
}

}  // namespace embedding_models
