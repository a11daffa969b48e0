// The GLM-4 architecture ("glm4"): blocks with four RMSNorms (before and
// after attention and feed-forward), a fused gate-up projection, partial
// rotary embedding (traditional unless `rope_traditional` is false) and
// the `glm4` tool-call dialect. The output head is `lm_head`, or the
// embedding table when `tie_word_embeddings` is true (whose `lm_head`
// tensors are then dropped). Threading and caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <string>

#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct GLM4Configuration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  bool attentionBias = false;
  std::int64_t headDim = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  float partialRotaryFactor = 0;
  float ropeTheta = 10000.0f;
  bool ropeTraditional = true;
  bool tieWordEmbeddings = false;
  std::int64_t maxPositionEmbeddings = 32768;
  std::string modelType;

  /// Reads `model_type` first, then the keys in table order.
  static GLM4Configuration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
  /// `head_dim` when at least 1, else hidden size ÷ heads.
  std::int64_t resolvedHeadDim() const;
  std::int64_t rotaryWidth() const;
};

class GLM4Model : public DenseModel {
 public:
  explicit GLM4Model(const GLM4Configuration& configuration);
  std::string typeName() const override { return "GLM4Model"; }
  std::optional<zizezuderar::ToolCallFormat> toolCallFormat() const override;
  const GLM4Configuration& configuration() const noexcept { return configuration_; }

 private:
  GLM4Configuration configuration_;
};

}  // namespace textlm::dense
