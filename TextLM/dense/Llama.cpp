#include "TextLM/dense/Llama.h"

#include <algorithm>
#include <cctype>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"

namespace textlm::dense {

LlamaConfiguration LlamaConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  LlamaConfiguration c;
  c.hiddenSize = object.required<std::int64_t>("hidden_size");
  c.hiddenLayers = object.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = object.required<std::int64_t>("intermediate_size");
  c.attentionHeads = object.required<std::int64_t>("num_attention_heads");
  c.headDimensions = object.optional<std::int64_t>("head_dim");
  c.rmsNormEps = object.required<float>("rms_norm_eps");
  c.vocabularySize = object.required<std::int64_t>("vocab_size");
  c.kvHeads = object.optional<std::int64_t>("num_key_value_heads").value_or(c.attentionHeads);
  c.maxPositionEmbeddings = object.optional<std::int64_t>("max_position_embeddings");
  c.ropeTheta = object.optional<float>("rope_theta").value_or(10000.0f);
  c.ropeTraditional = object.optional<bool>("rope_traditional").value_or(false);
  c.ropeScaling = object.optional<zizezuderar::LooseDictionary>("rope_scaling");
  c.tieWordEmbeddings = object.optional<bool>("tie_word_embeddings").value_or(true);
  c.attentionBias = object.optional<bool>("attention_bias").value_or(false);
  c.mlpBias = object.optional<bool>("mlp_bias").value_or(false);
  c.modelType = object.optional<std::string>("model_type");
  checkLlamaRopeScaling(object, c.ropeScaling);
  return c;
}

void LlamaConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("head_dim", headDimensions)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("num_key_value_heads", kvHeads)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("rope_theta", ropeTheta)
      .field("rope_traditional", ropeTraditional)
      .field("rope_scaling", ropeScaling)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("attention_bias", attentionBias)
      .field("mlp_bias", mlpBias)
      .field("model_type", modelType);
}

void LlamaConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, headDimensions, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven(headDimensions ? "head_dim" : "hidden_size", headDim());
  requirePositive("rms_norm_eps", rmsNormEps);
}

namespace {

PreNormShape shapeOf(const LlamaConfiguration& c) {
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = c.headDim(),
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .projectionBias = c.attentionBias,
          .outputBias = c.attentionBias,
          .mlpBias = c.mlpBias,
          .rope = [&c](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(c.headDim()), c.ropeTheta, c.ropeTraditional,
                                               c.ropeScaling, c.maxPositionEmbeddings);
          }};
}

}  // namespace

LlamaModel::LlamaModel(const LlamaConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

std::optional<zizezuderar::ToolCallFormat> LlamaModel::toolCallFormat() const {
  const auto& c = configuration_;
  if (!c.modelType) return std::nullopt;
  std::string type = *c.modelType;
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (type != "llama") return std::nullopt;
  if (c.vocabularySize > 127999) return zizezuderar::ToolCallFormat::llama3;
  if (!c.ropeScaling) return std::nullopt;
  const auto ropeType = c.ropeScaling->find("rope_type");
  if (ropeType == c.ropeScaling->end()) return std::nullopt;
  if (ropeType->second.stringValue() == "llama3") return zizezuderar::ToolCallFormat::llama3;
  return std::nullopt;
}

std::shared_ptr<const zizezuderar::MessageGenerator> LlamaModel::messageGenerator(
    const zizezuderar::Tokenizer& tokenizer) const {
  return probeSystemMessageGenerator(tokenizer, typeName(), probeLogged_);
}

}  // namespace textlm::dense
