// The Apertus architecture ("apertus"): pre-norm blocks whose norms are
// stored as `attention_layernorm` and `feedforward_layernorm`, per-head
// query and key RMSNorms before the rotary embedding, no biases, rotary
// base 1000000 by default, and an ungated feed-forward around XIELU, a
// piecewise activation with four learned arrays. Its chat template is
// probed for a system role, as Llama's is. Threading and caches as in
// DenseModel.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "TextLM/dense/DenseLayers.h"
#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct ApertusConfiguration {
  std::int64_t hiddenSize = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t numHiddenLayers = 0;
  std::int64_t numAttentionHeads = 0;
  std::int64_t numKeyValueHeads = 0;
  float rmsNormEps = 0;
  std::int64_t vocabSize = 0;
  bool tieWordEmbeddings = true;
  std::optional<std::int64_t> maxPositionEmbeddings;
  float ropeTheta = 1000000.0f;
  bool ropeTraditional = false;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;

  /// Checks "rope_scaling" as the Llama record does, after all keys.
  static ApertusConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  void checkBuildable() const;
};

/// xIELU: aP·x² + β·x for x > 0, aN·(exp(min(x, ε)) − 1) − aN·x + β·x
/// elsewhere, with aP = softplus(alpha_p), aN = β + softplus(alpha_n).
/// Keys: alpha_p [1], alpha_n [1], beta [], eps [].
class XIELU : public nd::nn::Module {
 public:
  XIELU();
  std::string typeName() const override { return "XIELU"; }
  nd::Array operator()(const nd::Array& x) const;

  nd::nn::ParameterSlot alphaP;
  nd::nn::ParameterSlot alphaN;
  nd::nn::ParameterSlot beta;
  nd::nn::ParameterSlot eps;
};

/// down_proj(act_fn(up_proj(x))).
class ApertusMLP : public FeedForwardLayer {
 public:
  ApertusMLP(std::int64_t hiddenSize, std::int64_t intermediateSize);
  std::string typeName() const override { return "ApertusMLP"; }
  nd::Array operator()(const nd::Array& x) const override;

  nd::nn::ModuleSlot<nd::nn::Linear> up;
  nd::nn::ModuleSlot<nd::nn::Linear> down;
  nd::nn::ModuleSlot<XIELU> act;
};

class ApertusModel : public DenseModel {
 public:
  explicit ApertusModel(const ApertusConfiguration& configuration);
  std::string typeName() const override { return "ApertusModel"; }

  /// The system-message probe (see probeSystemMessageGenerator).
  std::shared_ptr<const zizezuderar::MessageGenerator> messageGenerator(
      const zizezuderar::Tokenizer& tokenizer) const override;

 private:
  ApertusConfiguration configuration_;
  mutable std::atomic<bool> probeLogged_{false};
};

}  // namespace textlm::dense
