// The Helium architecture ("helium"): the plain dense decoder with the
// traditional (adjacent-pair) rotary embedding, base 100000 by default, an
// output projection without bias and optional biases on q/k/v and the
// feed-forward. Its head width is always hidden size ÷ heads: a `head_dim`
// that says otherwise is refused. Threading and caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseModel.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct HeliumConfiguration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  std::optional<std::int64_t> headDimensions;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  std::optional<std::int64_t> maxPositionEmbeddings;
  float ropeTheta = 100000.0f;
  bool tieWordEmbeddings = false;
  bool attentionBias = false;
  bool mlpBias = false;
  /// Not read from config.json: Helium always rotates adjacent pairs.
  bool ropeTraditional = true;

  static HeliumConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  /// Also refuses a `head_dim` other than hidden size ÷ heads.
  void checkBuildable() const;
};

class HeliumModel : public DenseModel {
 public:
  explicit HeliumModel(const HeliumConfiguration& configuration);
  std::string typeName() const override { return "HeliumModel"; }
  const HeliumConfiguration& configuration() const noexcept { return configuration_; }

 private:
  HeliumConfiguration configuration_;
};

}  // namespace textlm::dense
