#include "TextLM/dense/Llama.h"

#include <algorithm>
#include <cctype>

#include "TextLM/dense/LlamaRecord.h"

namespace textlm::dense {

LlamaConfiguration LlamaConfiguration::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  LlamaConfiguration c;
  decodeLlamaFields(object, c);
  c.modelType = object.optional<std::string>("model_type");
  checkLlamaRopeScaling(object, c.ropeScaling);
  return c;
}

void LlamaConfiguration::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  encodeLlamaFields(object, *this).field("model_type", modelType);
}

void LlamaConfiguration::checkBuildable() const { checkLlamaBuildable(*this); }

LlamaModel::LlamaModel(const LlamaConfiguration& configuration)
    : DenseModel(buildPreNormInner(llamaShape(configuration)),
                 preNormModelSettings(llamaShape(configuration), configuration.tieWordEmbeddings)),
      configuration_(configuration) {}

std::optional<zizezuderar::ToolCallFormat> LlamaModel::toolCallFormat() const {
  const auto& c = configuration_;
  if (!c.modelType) return std::nullopt;
  std::string type = *c.modelType;
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (type != "llama") return std::nullopt;
  if (c.vocabularySize > 127999) return zizezuderar::ToolCallFormat::llama3;
  if (!c.ropeScaling) return std::nullopt;
  const auto ropeType = c.ropeScaling->find("rope_type");
  if (ropeType == c.ropeScaling->end()) return std::nullopt;
  if (ropeType->second.stringValue() == "llama3") return zizezuderar::ToolCallFormat::llama3;
  return std::nullopt;
}

std::shared_ptr<const zizezuderar::MessageGenerator> LlamaModel::messageGenerator(
    const zizezuderar::Tokenizer& tokenizer) const {
  return probeSystemMessageGenerator(tokenizer, typeName(), probeLogged_);
}

}  // namespace textlm::dense
