// The SmolLM3 architecture ("smollm3"): the plain dense decoder in which
// some layers attend without positional encoding ("NoPE" layers): those
// whose entry of `no_rope_layers` is 0, or, without that list, every
// `no_rope_layer_interval`-th layer (3, 7, 11, … by default). The other
// layers use the plain rotary embedding; `rope_scaling` is carried but not
// used. Threading and caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct SmolLM3Configuration {
  std::string modelType = "smollm3";
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  std::optional<std::int64_t> headDimensions;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  std::optional<std::int64_t> maxPositionEmbeddings;
  float ropeTheta = 10000.0f;
  bool ropeTraditional = false;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  bool tieWordEmbeddings = true;
  bool attentionBias = false;
  bool mlpBias = false;
  std::int64_t noRopeLayerInterval = 4;
  /// One entry per layer: 0 for a NoPE layer, anything else rotates.
  std::vector<std::int64_t> noRopeLayers;

  /// Without "no_rope_layers" the list is built from the layer count and
  /// the interval, which must then be at least 1.
  static SmolLM3Configuration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
  std::int64_t headDim() const { return headDimensions ? *headDimensions : hiddenSize / attentionHeads; }
  /// Whether layer i rotates its queries and keys.
  bool usesRope(std::int64_t layer) const;
};

class SmolLM3Model : public DenseModel {
 public:
  explicit SmolLM3Model(const SmolLM3Configuration& configuration);
  std::string typeName() const override { return "SmolLM3Model"; }
  const SmolLM3Configuration& configuration() const noexcept { return configuration_; }

 private:
  SmolLM3Configuration configuration_;
};

}  // namespace textlm::dense
