// The Hunyuan dense architecture ("hunyuan_v1_dense"): the plain dense
// decoder with the dynamic NTK-alpha rotary embedding (base enlarged by the
// `alpha` entry of `rope_scaling`) and, unless `use_qk_norm` is false,
// per-head RMSNorms of queries and keys applied after the rotation. The
// head width is `head_dim`, else `attention_head_dim`, else hidden size ÷
// heads. Threading and caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct HunyuanConfiguration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  std::int64_t kvHeads = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t headDim = 0;
  float ropeTheta = 10000.0f;
  bool attentionBias = false;
  bool useQkNorm = true;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  bool tieWordEmbeddings = false;
  std::int64_t maxPositionEmbeddings = 32768;

  static HunyuanConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
  /// The `alpha` entry of `rope_scaling` as a float, 1 when there is none.
  float ropeAlpha() const;
};

class HunyuanModel : public DenseModel {
 public:
  explicit HunyuanModel(const HunyuanConfiguration& configuration);
  std::string typeName() const override { return "HunyuanModel"; }
  const HunyuanConfiguration& configuration() const noexcept { return configuration_; }

 private:
  HunyuanConfiguration configuration_;
};

}  // namespace textlm::dense
