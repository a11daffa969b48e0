#include "embedding_models/Bert/BertModel.h"

#include <stdexcept>

#include "array/Ops.h"
#include "array/nn/Linear.h"
#include "array/nn/Normalization.h"
#include "embedding_models/ConfigurationChecks.h"
#include "embedding_models/EncoderBlocks.h"
#include "embedding_models/EncoderConfiguration.h"

namespace embedding_models {

using nd::Array;
using nd::nn::LayerNorm;
using nd::nn::Linear;
using nd::nn::ModuleSlot;

BertConfiguration BertConfiguration::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  BertConfiguration c;
  decodeEncoderBasics(object, c);
  c.hidden_size = object.optional<int>("hidden_size").value_or(c.hidden_size);
  c.num_attention_heads = object.optional<int>("num_attention_heads").value_or(c.num_attention_heads);
  c.intermediate_size = object.optional<int>("intermediate_size").value_or(c.intermediate_size);
  c.num_hidden_layers = object.optional<int>("num_hidden_layers").value_or(c.num_hidden_layers);
  c.type_vocab_size = object.optional<int>("type_vocab_size").value_or(c.type_vocab_size);
  return c;
}

Array extendedAttentionMask(const Array& mask) {
  Array widened;
  if (mask.ndim() == 2) {
    widened = nd::expandDims(nd::expandDims(mask, 1), 1);
  } else if (mask.ndim() == 3) {
    widened = nd::expandDims(mask, 1);
  } else {
    std::string shape = "[";
    const nd::Shape dims = mask.shape();
    for (std::size_t i = 0; i < dims.size(); ++i) shape += (i ? ", " : "") + std::to_string(dims[i]);
    throw std::invalid_argument("Wrong shape for attention_mask (shape " + shape + "])");
  }
  return (1.0 - widened.astype(nd::Dtype::float32)) * -10000.0;
}

namespace bert {

class BertSelfAttention : public nd::nn::Module {
 public:
  explicit BertSelfAttention(const BertConfiguration& c)
      : numAttentionHeads(c.num_attention_heads),
        attentionHeadSize(c.hidden_size / c.num_attention_heads),
        allHeadSize(numAttentionHeads * attentionHeadSize),
        query(this, "query", std::make_shared<Linear>(c.hidden_size, allHeadSize)),
        key(this, "key", std::make_shared<Linear>(c.hidden_size, allHeadSize)),
        value(this, "value", std::make_shared<Linear>(c.hidden_size, allHeadSize)) {}

  Array operator()(const Array& x, const std::optional<Array>& mask) const {
    return multiHeadAttention((*query)(x), (*key)(x), (*value)(x), mask, numAttentionHeads, attentionHeadSize);
  }

  int numAttentionHeads;
  int attentionHeadSize;
  int allHeadSize;
  ModuleSlot<Linear> query;
  ModuleSlot<Linear> key;
  ModuleSlot<Linear> value;
};

class BertSelfOutput : public nd::nn::Module {
 public:
  explicit BertSelfOutput(const BertConfiguration& c)
      : dense(this, "dense", std::make_shared<Linear>(c.hidden_size, c.hidden_size)),
        layerNorm(this, "LayerNorm", std::make_shared<LayerNorm>(c.hidden_size, c.layer_norm_eps)) {}
  ModuleSlot<Linear> dense;
  ModuleSlot<LayerNorm> layerNorm;
};

class BertAttention : public nd::nn::Module {
 public:
  explicit BertAttention(const BertConfiguration& c)
      : selfAttention(this, "self", std::make_shared<BertSelfAttention>(c)),
        selfOutput(this, "output", std::make_shared<BertSelfOutput>(c)) {}

  Array operator()(const Array& x, const std::optional<Array>& mask) const {
    const Array s = (*selfAttention)(x, mask);
    return (*selfOutput->layerNorm)((*selfOutput->dense)(s) + x);
  }

  ModuleSlot<BertSelfAttention> selfAttention;
  ModuleSlot<BertSelfOutput> selfOutput;
};

class BertIntermediate : public nd::nn::Module {
 public:
  explicit BertIntermediate(const BertConfiguration& c)
      : dense(this, "dense", std::make_shared<Linear>(c.hidden_size, c.intermediate_size)) {}
  ModuleSlot<Linear> dense;
};

class BertOutput : public nd::nn::Module {
 public:
  explicit BertOutput(const BertConfiguration& c)
      : dense(this, "dense", std::make_shared<Linear>(c.intermediate_size, c.hidden_size)),
        layerNorm(this, "LayerNorm", std::make_shared<LayerNorm>(c.hidden_size, c.layer_norm_eps)) {}
  ModuleSlot<Linear> dense;
  ModuleSlot<LayerNorm> layerNorm;
};

class TransformerBlock : public nd::nn::Module {
 public:
  explicit TransformerBlock(const BertConfiguration& c)
      : attention(this, "attention", std::make_shared<BertAttention>(c)),
        intermediate(this, "intermediate", std::make_shared<BertIntermediate>(c)),
        output(this, "output", std::make_shared<BertOutput>(c)) {}

  Array operator()(const Array& x, const std::optional<Array>& mask) const {
    const Array a = (*attention)(x, mask);
    const Array i = nd::gelu((*intermediate->dense)(a));
    return (*output->layerNorm)((*output->dense)(i) + a);
  }

  ModuleSlot<BertAttention> attention;
  ModuleSlot<BertIntermediate> intermediate;
  ModuleSlot<BertOutput> output;
};

class BertEncoder : public EncoderStack<BertConfiguration, TransformerBlock> {
 public:
  using EncoderStack::EncoderStack;
};

class BertPooler : public nd::nn::Module {
 public:
  explicit BertPooler(const BertConfiguration& c)
      : dense(this, "dense", std::make_shared<Linear>(c.hidden_size, c.hidden_size)) {}
  ModuleSlot<Linear> dense;
};

}  // namespace bert

namespace {
const BertConfiguration& checked(const BertConfiguration& c) {
  checkBuildableSizes(c.vocab_size, c.num_hidden_layers, c.num_attention_heads);
  return c;
}
}  // namespace

BertModel::BertModel(const BertConfiguration& configuration)
    : configuration_(checked(configuration)),
      embedding(this, "embeddings", std::make_shared<EncoderEmbedding>(configuration.vocab_size, configuration.hidden_size,
                                                         configuration.max_position_embeddings,
                                                         configuration.type_vocab_size, configuration.layer_norm_eps)),
      pooler(this, "pooler", std::make_shared<bert::BertPooler>(configuration)),
      encoder(this, "encoder", std::make_shared<bert::BertEncoder>(configuration)) {}

EmbeddingModelOutput BertModel::operator()(const Array& inputs, const std::optional<Array>&,
                                           const std::optional<Array>& tokenTypeIds,
                                           const std::optional<Array>& attentionMask) {
  checkTokenIds(inputs, configuration_.vocab_size);
  checkSequenceLength(inputs, configuration_.max_position_embeddings);
  if (tokenTypeIds && embedding->tokenTypeEmbeddings.has_value())
    checkTokenIds(*tokenTypeIds, configuration_.type_vocab_size, "token type");

  const Array mask = maskOrAllReal(inputs, attentionMask);
  const Array extended = extendedAttentionMask(mask);
  const Array h = (*encoder)((*embedding)(inputs, tokenTypeIds), extended);
  const Array first = h.index({nd::Slice(), std::int64_t{0}, nd::Slice()});
  const Array pooled = nd::tanh((*pooler->dense)(first));
  return {h, pooled, normalizeEmbeddings(meanPooling(h, mask))};
}

WeightMap BertModel::sanitize(WeightMap weights) const {
  WeightMap out;
  for (auto& [name, array] : weights) {
    if (name.find("position_ids") != std::string::npos) continue;
    out.insert_or_assign(removingOccurrences(name, "bert."), std::move(array));
  }
  return out;
}

}  // namespace embedding_models
