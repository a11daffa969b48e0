#include "TextLM/dense/Mistral3.h"

#include <algorithm>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/PreNormDecoder.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/rope/RoPEFactory.h"
#include "array/Dtype.h"
#include "array/Ops.h"

namespace textlm::dense {

using nd::Array;

Mistral3TextConfiguration Mistral3TextConfiguration::decode(const platform::json::Decoder& in) {
  const auto top = in.object();
  const auto text = top.contains("text_config") ? top.member("text_config").object() : top;
  Mistral3TextConfiguration c;
  c.modelType = text.optional<std::string>("model_type").value_or("ministral3");
  c.hiddenSize = text.required<std::int64_t>("hidden_size");
  c.hiddenLayers = text.required<std::int64_t>("num_hidden_layers");
  c.intermediateSize = text.required<std::int64_t>("intermediate_size");
  c.attentionHeads = text.required<std::int64_t>("num_attention_heads");
  c.rmsNormEps = text.required<float>("rms_norm_eps");
  c.vocabularySize = text.required<std::int64_t>("vocab_size");
  c.headDimensions = text.optional<std::int64_t>("head_dim");
  c.maxPositionEmbeddings = text.optional<std::int64_t>("max_position_embeddings");
  c.kvHeads = text.optional<std::int64_t>("num_key_value_heads").value_or(c.attentionHeads);
  c.ropeTheta = text.optional<float>("rope_theta").value_or(10000.0f);
  c.ropeParameters = text.optional<zizezuderar::LooseDictionary>("rope_parameters");
  std::optional<bool> tied = text.optional<bool>("tie_word_embeddings");
  if (!tied) tied = top.optional<bool>("tie_word_embeddings");
  c.tieWordEmbeddings = tied.value_or(false);
  if (auto types = text.optional<std::vector<std::string>>("layer_types")) {
    c.layerTypes = std::move(*types);
  } else {
    c.layerTypes.assign(static_cast<std::size_t>(std::max<std::int64_t>(c.hiddenLayers, 0)), "full_attention");
  }
  c.slidingWindow = text.optional<std::int64_t>("sliding_window");
  return c;
}

void Mistral3TextConfiguration::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model_type", modelType)
      .field("hidden_size", hiddenSize)
      .field("num_hidden_layers", hiddenLayers)
      .field("intermediate_size", intermediateSize)
      .field("num_attention_heads", attentionHeads)
      .field("rms_norm_eps", rmsNormEps)
      .field("vocab_size", vocabularySize)
      .field("head_dim", headDimensions)
      .field("max_position_embeddings", maxPositionEmbeddings)
      .field("num_key_value_heads", kvHeads)
      .field("rope_theta", ropeTheta)
      .field("rope_parameters", ropeParameters)
      .field("tie_word_embeddings", tieWordEmbeddings)
      .field("layer_types", layerTypes)
      .field("sliding_window", slidingWindow);
}

std::int64_t Mistral3TextConfiguration::headDim() const {
  return headDimension(hiddenSize, attentionHeads, headDimensions);
}

float Mistral3TextConfiguration::ropeBase() const {
  if (ropeParameters) {
    const auto entry = ropeParameters->find("rope_theta");
    if (entry != ropeParameters->end()) {
      if (const auto base = entry->second.asFloat()) return *base;
    }
  }
  return ropeTheta;
}

std::optional<std::pair<float, std::int64_t>> Mistral3TextConfiguration::queryScaling() const {
  if (!ropeParameters) return std::nullopt;
  const auto beta = ropeParameters->find("llama_4_scaling_beta");
  const auto original = ropeParameters->find("original_max_position_embeddings");
  if (beta == ropeParameters->end() || original == ropeParameters->end()) return std::nullopt;
  const auto betaValue = beta->second.asFloat();
  const auto originalValue = original->second.asInt();
  if (!betaValue || !originalValue) return std::nullopt;
  return std::make_pair(*betaValue, *originalValue);
}

void Mistral3TextConfiguration::checkBuildable() const {
  checkAttentionShape(hiddenSize, hiddenLayers, attentionHeads, kvHeads, headDimensions, vocabularySize);
  requirePositive("intermediate_size", intermediateSize);
  requireEven(headDimensions ? "head_dim" : "hidden_size", headDim());
  requirePositive("rms_norm_eps", rmsNormEps);
  if (static_cast<std::int64_t>(layerTypes.size()) != hiddenLayers) {
    throw zizezuderar::ModelFactoryError::invalidSetting(
        "layer_types", "must have one entry for each of the " + std::to_string(hiddenLayers) + " layers",
        static_cast<double>(layerTypes.size()));
  }
  if (slidingWindow) requirePositive("sliding_window", *slidingWindow);
  if (const auto scaling = queryScaling()) {
    requirePositive("rope_parameters.original_max_position_embeddings", scaling->second);
  }
}

namespace {

PreNormShape shapeOf(const Mistral3TextConfiguration& c) {
  SlidingWindowLayout layout{.window = c.slidingWindow};
  for (const std::string& type : c.layerTypes) layout.sliding.push_back(type == "sliding_attention");
  return {.vocabularySize = c.vocabularySize,
          .hiddenSize = c.hiddenSize,
          .layers = c.hiddenLayers,
          .heads = c.attentionHeads,
          .kvHeads = c.kvHeads,
          .headDim = c.headDim(),
          .intermediateSize = c.intermediateSize,
          .normEps = c.rmsNormEps,
          .rope = [&c](std::int64_t) -> std::optional<zizezuderar::RotaryLayer> {
            return zizezuderar::initializeRope(static_cast<int>(c.headDim()), c.ropeBase(), false, c.ropeParameters,
                                               c.maxPositionEmbeddings);
          },
          .attention = [&c](AttentionSettings& settings,
                            std::int64_t) { settings.queryPositionScale = c.queryScaling(); },
          .slidingLayout = std::move(layout)};
}

/// The "language_model." subtree, renamed to its own keys, when there is
/// one; the weights unchanged otherwise.
zizezuderar::WeightDictionary textWeights(const zizezuderar::WeightDictionary& weights) {
  static const std::string prefix = "language_model.";
  zizezuderar::WeightDictionary text;
  for (const auto& [key, value] : weights) {
    if (key.starts_with(prefix)) text.emplace(key.substr(prefix.size()), value);
  }
  return text.empty() ? weights : text;
}

std::string withoutScaleSuffix(std::string name) {
  for (std::size_t at; (at = name.find("_scale_inv")) != std::string::npos;) name.erase(at, 10);
  return name;
}

}  // namespace

Array foldWeightScale(const Array& weight, const Array& scale, const std::string& name) {
  const nd::Dtype compute = scale.dtype() == nd::Dtype::bfloat16 ? nd::Dtype::bfloat16 : nd::Dtype::float32;
  const Array w = weight.astype(compute);
  const Array s = scale.astype(compute);
  const nd::Shape weightShape = w.shape();
  const nd::Shape scaleShape = s.shape();
  bool broadcasts = scaleShape.size() <= weightShape.size();
  for (std::size_t i = 0; broadcasts && i < scaleShape.size(); ++i) {
    const std::int64_t sd = scaleShape[scaleShape.size() - 1 - i];
    broadcasts = sd == 1 || sd == weightShape[weightShape.size() - 1 - i];
  }
  if (broadcasts) return w * s;
  if (weightShape.size() == 2 && scaleShape.size() == 2 && scaleShape[0] > 0 && scaleShape[1] > 0) {
    const std::int64_t rows = (weightShape[0] + scaleShape[0] - 1) / scaleShape[0];
    const std::int64_t columns = (weightShape[1] + scaleShape[1] - 1) / scaleShape[1];
    // Every block must hold at least one entry of the weight.
    if ((scaleShape[0] - 1) * rows < weightShape[0] && (scaleShape[1] - 1) * columns < weightShape[1]) {
      const Array expanded = nd::repeat(nd::repeat(s, rows, 0), columns, 1);
      return w * nd::sliceAxis(nd::sliceAxis(expanded, 0, 0, weightShape[0]), 1, 0, weightShape[1]);
    }
  }
  std::string shapes;
  for (const std::int64_t d : scaleShape) shapes += (shapes.empty() ? "" : "x") + std::to_string(d);
  throw zizezuderar::ModelFactoryError::invalidConfiguration("the scale tensor " + name + " (" + shapes +
                                                             ") fits its weight neither whole nor by blocks");
}

Mistral3TextModel::Mistral3TextModel(const Mistral3TextConfiguration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

zizezuderar::WeightDictionary Mistral3TextModel::sanitize(const zizezuderar::WeightDictionary& weights) {
  const zizezuderar::WeightDictionary plain = DenseModel::sanitize(textWeights(weights));
  zizezuderar::WeightDictionary folded;
  for (const auto& [key, value] : plain) {
    if (key.find("weight_scale_inv") != std::string::npos) {
      const std::string weightName = withoutScaleSuffix(key);
      const auto weight = plain.find(weightName);
      if (weight != plain.end()) folded.insert_or_assign(weightName, foldWeightScale(weight->second, value, key));
    } else if (key.find("activation_scale") == std::string::npos) {
      folded.emplace(key, value);
    }
  }
  return folded.empty() ? plain : folded;
}

}  // namespace textlm::dense
