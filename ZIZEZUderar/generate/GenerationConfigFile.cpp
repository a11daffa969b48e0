#include "ZIZEZUderar/generate/GenerationConfigFile.h"

#include <vector>

#include "ZIZEZUderar/generate/SuppressedTokens.h"
#include "platform/json/Codec.h"
#include "platform/json/Errors.h"

namespace zizezuderar {
namespace {

/// The strings under `key`: an array of strings or one string; anything else
/// adds nothing.
void uniteStopStrings(const platform::json::KeyedDecoder& object, std::string_view key, std::set<std::string>& into) {
  const auto value = object.find(key);
  if (!value) return;
  try {
    for (std::string& text : value->decode<std::vector<std::string>>()) into.insert(std::move(text));
    return;
  } catch (const platform::json::DecodeError&) {
  }
  try {
    into.insert(value->string());
  } catch (const platform::json::DecodeError&) {
  }
}

}  // namespace

GenerationConfigFile GenerationConfigFile::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  GenerationConfigFile file;
  file.eosTokenIds = object.optional<IntOrIntArray>("eos_token_id");
  file.suppressTokens = object.optional<IntOrIntArray>("suppress_tokens");
  uniteStopStrings(object, "stop_strings", file.stopStrings);
  uniteStopStrings(object, "stop", file.stopStrings);
  file.temperature = object.optional<float>("temperature");
  file.topP = object.optional<float>("top_p");
  file.topK = object.optional<std::int64_t>("top_k");
  file.minP = object.optional<float>("min_p");
  file.repetitionPenalty = object.optional<float>("repetition_penalty");
  return file;
}

void GenerationConfigFile::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  object.field("eos_token_id", eosTokenIds);
  object.field("suppress_tokens", suppressTokens);
  if (!stopStrings.empty()) object.field("stop_strings", std::vector<std::string>(stopStrings.begin(), stopStrings.end()));
  object.field("temperature", temperature);
  object.field("top_p", topP);
  object.field("top_k", topK);
  object.field("min_p", minP);
  object.field("repetition_penalty", repetitionPenalty);
}

GenerateParameters GenerationConfigFile::applyingSamplingDefaults(GenerateParameters parameters) const {
  if (temperature) parameters.temperature = *temperature;
  if (topP) parameters.topP = *topP;
  if (topK) parameters.topK = *topK;
  if (minP) parameters.minP = *minP;
  if (repetitionPenalty) parameters.repetitionPenalty = *repetitionPenalty;
  return parameters;
}

void mergeGenerationConfigSuppressedTokens(const std::optional<GenerationConfigFile>& file,
                                           const std::shared_ptr<LanguageModel>& model) {
  if (!file || !file->suppressTokens) return;
  const std::vector<std::int64_t>& values = file->suppressTokens->values();
  const std::set<TokenId> ids(values.begin(), values.end());
  if (auto* providing = dynamic_cast<SuppressedTokensProviding*>(model.get())) {
    std::set<TokenId> merged = providing->suppressedTokenIds();
    merged.insert(ids.begin(), ids.end());
    providing->setSuppressedTokenIds(std::move(merged));
    return;
  }
  SuppressedTokensRegistry::shared().unite(ids, model);
}

}  // namespace zizezuderar
