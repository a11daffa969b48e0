// The ERNIE 4.5 architecture ("ernie4_5"): the plain dense decoder with every
// key required, one `use_bias` switch for all seven projections of a block
// (never the output head), the head width from `head_dim` and the
// traditional (adjacent-pair) rotary embedding. Threading and caches as in
// DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseModel.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct Ernie45Configuration {
  std::int64_t hiddenSize = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t maxPositionEmbeddings = 0;
  std::int64_t numAttentionHeads = 0;
  std::int64_t numKeyValueHeads = 0;
  std::optional<std::int64_t> headDim;
  std::int64_t numHiddenLayers = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  float ropeTheta = 0;
  bool useBias = false;
  bool tieWordEmbeddings = false;

  static Ernie45Configuration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
};

class Ernie45Model : public DenseModel {
 public:
  explicit Ernie45Model(const Ernie45Configuration& configuration);
  std::string typeName() const override { return "Ernie45Model"; }
  const Ernie45Configuration& configuration() const noexcept { return configuration_; }

 private:
  Ernie45Configuration configuration_;
};

}  // namespace textlm::dense
