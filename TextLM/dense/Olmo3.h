// The OLMo 3 architecture ("olmo3"): the OLMo 2 blocks and query/key norms
// with interleaved sliding-window attention. Each layer is full attention
// (entry "full_attention" of `layer_types`) with the configured rotary
// scaling, or sliding (any other entry) with plain rotary embedding, the
// windowed mask and a rotating cache of `sliding_window` positions. Without
// `layer_types` every fourth layer is full. Threading and caches as in
// DenseModel.h.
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

struct Olmo3Configuration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  std::optional<std::int64_t> headDimensions;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  std::int64_t maxPositionEmbeddings = 0;
  std::int64_t slidingWindow = 0;
  float ropeTheta = 10000.0f;
  bool attentionBias = false;
  std::vector<std::string> layerTypes;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  bool tieWordEmbeddings = false;

  static Olmo3Configuration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  /// Also refuses a window below 1 and `layer_types` shorter than the
  /// layers.
  void checkBuildable() const;
  std::int64_t headDim() const;
  bool isFullAttention(std::int64_t layer) const {
    return layerTypes[static_cast<std::size_t>(layer)] == "full_attention";
  }
};

class Olmo3Model : public DenseModel {
 public:
  explicit Olmo3Model(const Olmo3Configuration& configuration);
  std::string typeName() const override { return "Olmo3Model"; }

 private:
  Olmo3Configuration configuration_;
};

}  // namespace textlm::dense
