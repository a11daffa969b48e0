// The Mistral 3 text decoder ("mistral3"), also inside vision-language
// checkpoints: its configuration may sit under "text_config" and its
// weights under "language_model.". No projection has a bias; rotary
// settings come from `rope_parameters`, which may switch on the
// long-context query scaling; layers are full or sliding-window attention
// by `layer_types`; per-tensor FP8 scales ("weight_scale_inv") are folded
// into their weights on load, block-shaped scales expanded over their
// blocks. Tool calls use the `mistral` dialect. Threading and caches as in
// DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct Mistral3TextConfiguration {
  std::string modelType = "ministral3";
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::optional<std::int64_t> headDimensions;
  std::optional<std::int64_t> maxPositionEmbeddings;
  std::int64_t kvHeads = 0;
  float ropeTheta = 10000.0f;
  std::optional<zizezuderar::LooseDictionary> ropeParameters;
  bool tieWordEmbeddings = false;
  std::vector<std::string> layerTypes;
  std::optional<std::int64_t> slidingWindow;

  /// Reads the keys from "text_config" when the object has one (only
  /// `tie_word_embeddings` falls back to the top level), else from the
  /// top level.
  static Mistral3TextConfiguration decode(const platform::json::Decoder& in);
  /// One flat object, never nested.
  void encode(platform::json::Encoder& out) const;
  /// Also refuses `layer_types` of another length than the layers and a
  /// window below 1.
  void checkBuildable() const;
  std::int64_t headDim() const;
  /// "rope_theta" of `rope_parameters` when numeric, else `rope_theta`.
  float ropeBase() const;
  /// beta and the original context of the query scaling, when both are
  /// given in `rope_parameters`.
  std::optional<std::pair<float, std::int64_t>> queryScaling() const;
};

class Mistral3TextModel : public DenseModel {
 public:
  explicit Mistral3TextModel(const Mistral3TextConfiguration& configuration);
  std::string typeName() const override { return "Mistral3TextModel"; }

  /// Keeps only the "language_model." subtree when there is one (renamed
  /// to its own keys), drops rotary frequencies and tied heads, then folds
  /// each "weight_scale_inv" into its weight and drops activation scales.
  /// Throws ModelFactoryError (invalidConfiguration) naming a scale tensor
  /// whose shape fits its weight neither by broadcasting nor as blocks.
  zizezuderar::WeightDictionary sanitize(const zizezuderar::WeightDictionary& weights) override;
  using DenseModel::sanitize;

  std::optional<zizezuderar::ToolCallFormat> toolCallFormat() const override {
    return zizezuderar::ToolCallFormat::mistral;
  }
  const Mistral3TextConfiguration& args() const noexcept { return configuration_; }

 private:
  Mistral3TextConfiguration configuration_;
};

/// weight × scale, the scale broadcast over the weight or, for a 2-D
/// weight, each scale entry covering one block of ⌈rows / scale rows⌉ ×
/// ⌈columns / scale columns⌉ entries. Throws ModelFactoryError naming
/// `name` when neither fits.
nd::Array foldWeightScale(const nd::Array& weight, const nd::Array& scale, const std::string& name);

}  // namespace textlm::dense
