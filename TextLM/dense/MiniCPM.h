// The MiniCPM architecture ("minicpm"): the plain dense decoder with three
// scalings — embeddings times `scale_emb` (unless exactly 1), each block's
// branch outputs times `scale_depth` ÷ √layers, and the final hidden states
// divided by hidden size ÷ `dim_model_base` before the output head.
// `dim_model_base` must be at least 1. Threading and caches as in
// DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct MiniCPMConfiguration {
  std::string modelType = "minicpm";
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  float ropeTheta = 10000.0f;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  std::int64_t maxPositionEmbeddings = 0;
  std::int64_t dimModelBase = 0;
  float scaleDepth = 1.0f;
  float scaleEmb = 1.0f;
  bool tieWordEmbeddings = false;

  static MiniCPMConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
};

class MiniCPMModel : public DenseModel {
 public:
  explicit MiniCPMModel(const MiniCPMConfiguration& configuration);
  std::string typeName() const override { return "MiniCPMModel"; }
  const MiniCPMConfiguration& configuration() const noexcept { return configuration_; }

 protected:
  nd::Array projectLogits(const nd::Array& hidden) const override;

 private:
  MiniCPMConfiguration configuration_;
};

}  // namespace textlm::dense
