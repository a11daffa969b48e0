// The MiMo architecture ("mimo"): the plain dense decoder with biased query,
// key and value projections (never the output or feed-forward ones), the
// head width hidden size ÷ heads, and no multi-token-prediction layers: the
// checkpoint's "model.mtp_layers." tensors are dropped on load. Threading
// and caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct MiMoConfiguration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  std::int64_t maxPositionEmbeddings = 32768;
  float ropeTheta = 10000.0f;
  bool ropeTraditional = false;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  bool tieWordEmbeddings = false;
  std::int64_t numNextnPredictLayers = 2;

  static MiMoConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
};

class MiMoModel : public DenseModel {
 public:
  explicit MiMoModel(const MiMoConfiguration& configuration);
  std::string typeName() const override { return "MiMoModel"; }

  /// The family's clean-up, then drops every "model.mtp_layers." tensor.
  zizezuderar::WeightDictionary sanitize(const zizezuderar::WeightDictionary& weights) override;
  using DenseModel::sanitize;

  const MiMoConfiguration& configuration() const noexcept { return configuration_; }

 private:
  MiMoConfiguration configuration_;
};

}  // namespace textlm::dense
