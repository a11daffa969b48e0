#include "embedding_models/DistilBert/DistilBertModel.h"


#include "array/Ops.h"
#include "array/nn/Linear.h"
#include "array/nn/Normalization.h"
#include "embedding_models/Bert/BertModel.h"
#include "embedding_models/ConfigurationChecks.h"
#include "embedding_models/EncoderBlocks.h"
#include "embedding_models/EncoderConfiguration.h"

namespace embedding_models {

using nd::Array;
using nd::nn::LayerNorm;
using nd::nn::Linear;
using nd::nn::ModuleSlot;

DistilBertConfiguration DistilBertConfiguration::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  DistilBertConfiguration c;
  decodeEncoderBasics(object, c);
  c.hidden_size = object.optional<int>("dim").value_or(c.hidden_size);
  c.num_hidden_layers = object.optional<int>("n_layers").value_or(c.num_hidden_layers);
  c.num_attention_heads = object.optional<int>("n_heads").value_or(c.num_attention_heads);
  c.intermediate_size = object.optional<int>("hidden_dim").value_or(c.intermediate_size);
  return c;
}

namespace distilbert {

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
    return (*out_lin)(
        multiHeadAttention((*q_lin)(x), (*k_lin)(x), (*v_lin)(x), mask, numAttentionHeads, attentionHeadSize));
  }

  int numAttentionHeads;
  int attentionHeadSize;
  int allHeadSize;
  ModuleSlot<Linear> q_lin;
  ModuleSlot<Linear> k_lin;
  ModuleSlot<Linear> v_lin;
  ModuleSlot<Linear> out_lin;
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

class BertEncoder : public EncoderStack<DistilBertConfiguration, TransformerBlock> {
 public:
  using EncoderStack::EncoderStack;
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
      embedding(this, "embeddings", std::make_shared<EncoderEmbedding>(configuration.vocab_size, configuration.hidden_size,
                                                         configuration.max_position_embeddings, 0,
                                                         configuration.layer_norm_eps)),
      transformer(this, "transformer", std::make_shared<distilbert::BertEncoder>(configuration)) {}

EmbeddingModelOutput DistilBertModel::operator()(const Array& inputs, const std::optional<Array>&,
                                                 const std::optional<Array>&,
                                                 const std::optional<Array>& attentionMask) {
  checkTokenIds(inputs, configuration_.vocab_size);
  checkSequenceLength(inputs, configuration_.max_position_embeddings);
  const Array mask = maskOrAllReal(inputs, attentionMask);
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
