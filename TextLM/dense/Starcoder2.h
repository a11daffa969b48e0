// The Starcoder2 architecture ("starcoder2"): pre-norm blocks with
// LayerNorms (scale and bias), biased attention projections, an ungated
// feed-forward (c_fc, exact GELU, c_proj) and plain rotary embedding over
// the whole head with base 100000 by default. `norm_type` selects nothing.
// Threading and caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <string>

#include "TextLM/dense/DenseModel.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct Starcoder2Configuration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  std::int64_t kvHeads = 0;
  std::int64_t maxPositionEmbeddings = 16384;
  float normEpsilon = 1e-5f;
  std::string normType = "layer_norm";
  std::int64_t vocabularySize = 49152;
  float ropeTheta = 100000.0f;
  bool tieWordEmbeddings = true;

  static Starcoder2Configuration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
};

class Starcoder2Model : public DenseModel {
 public:
  explicit Starcoder2Model(const Starcoder2Configuration& configuration);
  std::string typeName() const override { return "Starcoder2Model"; }
  const Starcoder2Configuration& configuration() const noexcept { return configuration_; }

 private:
  Starcoder2Configuration configuration_;
};

}  // namespace textlm::dense
