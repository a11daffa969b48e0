// The Llama architecture ("llama" and "mistral" checkpoints): the plain
// dense decoder — pre-norm blocks with RMSNorm, a gated SiLU feed-forward,
// rotary attention with grouped key-value heads (optionally biased), and an
// output head tied to the embeddings unless the checkpoint says otherwise.
//
// LlamaConfiguration is a value decoded from config.json; LlamaModel is
// built from it and then filled by the loader. See DenseModel.h for the
// threading and cache rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "TextLM/dense/DenseConfiguration.h"
#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct LlamaConfiguration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  std::optional<std::int64_t> headDimensions;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  std::optional<std::int64_t> maxPositionEmbeddings;
  float ropeTheta = 10000.0f;
  bool ropeTraditional = false;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  bool tieWordEmbeddings = true;
  bool attentionBias = false;
  bool mlpBias = false;
  std::optional<std::string> modelType;

  /// Reads the keys in declaration order, then checks "rope_scaling".
  static LlamaConfiguration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  /// Refuses values no model can be built from (ModelFactoryError).
  void checkBuildable() const;
  std::int64_t headDim() const { return headDimension(hiddenSize, attentionHeads, headDimensions); }
};

class LlamaModel : public DenseModel {
 public:
  /// REQUIRES: configuration.checkBuildable() passes.
  explicit LlamaModel(const LlamaConfiguration& configuration);
  std::string typeName() const override { return "LlamaModel"; }

  /// The system-message probe (see probeSystemMessageGenerator).
  std::shared_ptr<const zizezuderar::MessageGenerator> messageGenerator(
      const zizezuderar::Tokenizer& tokenizer) const override;

  /// `llama3` for "llama" configurations (any letter case) with a
  /// vocabulary of 128000 or more, or whose rope_scaling names "llama3" as
  /// its "rope_type"; none otherwise ("mistral" never has one).
  std::optional<zizezuderar::ToolCallFormat> toolCallFormat() const override;

  const LlamaConfiguration& configuration() const noexcept { return configuration_; }

 private:
  LlamaConfiguration configuration_;
  mutable std::atomic<bool> probeLogged_{false};
};

}  // namespace textlm::dense
