#include "TextLM/dense/SmolLM3.h"

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/LlamaRecord.h"
#include "array/nn/RoPE.h"

namespace textlm::dense {

SmolLM3Configuration SmolLM3Configuration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  SmolLM3Configuration c;
  c.modelType = object.optional<std::string>("model_type").value_or("smollm3");
  decodeLlamaFields(object, c);
  c.noRopeLayerInterval = object.optional<std::int64_t>("no_rope_layer_interval").value_or(4);
  if (auto layers = object.optional<std::vector<std::int64_t>>("no_rope_layers")) {
    c.noRopeLayers = std::move(*layers);
  } else {
    requirePositive("no_rope_layer_interval", c.noRopeLayerInterval);
    for (std::int64_t i = 0; i < c.hiddenLayers; ++i) c.noRopeLayers.push_back((i + 1) % c.noRopeLayerInterval ? 1 : 0);
  }
  return c;
}

void SmolLM3Configuration::encode(platform::json::Encoder& out) const {
  auto object = out.object().field("model_type", modelType);
  encodeLlamaFields(object, *this)
      .field("no_rope_layer_interval", noRopeLayerInterval)
      .field("no_rope_layers", noRopeLayers);
}

void SmolLM3Configuration::checkBuildable() const { checkLlamaBuildable(*this); }

bool SmolLM3Configuration::usesRope(std::int64_t layer) const {
  return layer >= static_cast<std::int64_t>(noRopeLayers.size()) || noRopeLayers[static_cast<std::size_t>(layer)] != 0;
}

namespace {

PreNormShape shapeOf(const SmolLM3Configuration& c) {
  PreNormShape shape = llamaShape(c);
  shape.rope = [&c](std::int64_t layer) -> std::optional<zizezuderar::RotaryLayer> {
    if (!c.usesRope(layer)) return std::nullopt;
    return zizezuderar::RotaryLayer(
        std::make_shared<nd::nn::RoPE>(static_cast<int>(c.headDim()), c.ropeTraditional, c.ropeTheta, 1.0f));
  };
  return shape;
}

}  // namespace

SmolLM3Model::SmolLM3Model(const SmolLM3Configuration& configuration)
    : DenseModel(buildPreNormInner(shapeOf(configuration)),
                 preNormModelSettings(shapeOf(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

}  // namespace textlm::dense
