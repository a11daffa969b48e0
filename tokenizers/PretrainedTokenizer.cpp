#include "tokenizers/PretrainedTokenizer.h"

#include "tokenizers/Error.h"

#include <fstream>
#include <sstream>

namespace tokenizers {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::optional<std::string> readOptionalFile(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw TokenizerError("Cannot read " + file.string() + ".");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<Json> readOptionalJson(const fs::path& file) {
  auto text = readOptionalFile(file);
  if (!text) return std::nullopt;
  Json parsed = Json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) throw TokenizerError(file.string() + " is not valid JSON.");
  return parsed;
}

// A special token given as a text or as {"content": text, ...}.
std::optional<std::string> specialToken(const Json& configuration, const char* key) {
  auto found = configuration.find(key);
  if (found == configuration.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  if (found->is_object() && found->contains("content") && (*found)["content"].is_string()) {
    return (*found)["content"].get<std::string>();
  }
  return std::nullopt;
}

// The templates of a "chat_template" member: one text, or a list of
// {"name", "template"} objects.
std::map<std::string, std::string> templatesOf(const Json& member) {
  std::map<std::string, std::string> templates;
  if (member.is_string()) {
    templates["default"] = member.get<std::string>();
  } else if (member.is_array()) {
    for (const auto& entry : member) {
      if (entry.is_object() && entry.contains("name") && entry.contains("template")) {
        templates[entry["name"].get<std::string>()] = entry["template"].get<std::string>();
      }
    }
  }
  return templates;
}

}  // namespace

std::unique_ptr<PretrainedTokenizer> PretrainedTokenizer::fromFolder(const fs::path& folder, LoadOptions options) {
  std::unique_ptr<PretrainedTokenizer> loaded(new PretrainedTokenizer());
  const auto modelConfiguration = readOptionalJson(folder / "config.json");
  auto configuration = readOptionalJson(folder / "tokenizer_config.json");

  std::string modelType;
  if (modelConfiguration && modelConfiguration->contains("model_type") && (*modelConfiguration)["model_type"].is_string()) {
    modelType = (*modelConfiguration)["model_type"].get<std::string>();
  }
  if (!configuration || !configuration->contains("tokenizer_class") || !(*configuration)["tokenizer_class"].is_string()) {
    if (auto fallback = fallbackTokenizerConfiguration(modelType)) {
      // The folder's own settings (a template, say) stay; the fallback fills in.
      if (configuration && configuration->is_object()) fallback->update(*configuration);
      configuration = std::move(fallback);
    }
  }
  if (!configuration || !configuration->is_object()) {
    throw TokenizerError("Missing tokenizer configuration in " + folder.string() + ".");
  }

  std::string tokenizerClass = configuration->value("tokenizer_class", std::string());
  if (tokenizerClass.size() > 4 && tokenizerClass.ends_with("Fast")) tokenizerClass.resize(tokenizerClass.size() - 4);
  if (tokenizerClass.empty()) throw TokenizerError("The tokenizer configuration names no tokenizer class.");
  if (options.strict && !isKnownTokenizerClass(tokenizerClass)) {
    throw TokenizerError("Unsupported tokenizer class `" + tokenizerClass + "`.");
  }
  loaded->tokenizerClass_ = tokenizerClass;
  loaded->hub_ = options.hub;

  const auto tokenizerFile = folder / "tokenizer.json";
  std::error_code error;
  if (!fs::exists(tokenizerFile, error)) throw TokenizerError("Missing " + tokenizerFile.string() + ".");
  loaded->tokenizer_ = Tokenizer::fromFile(tokenizerFile);

  loaded->bosToken_ = specialToken(*configuration, "bos_token");
  loaded->eosToken_ = specialToken(*configuration, "eos_token");
  loaded->unknownToken_ = specialToken(*configuration, "unk_token");
  loaded->padToken_ = specialToken(*configuration, "pad_token");

  std::map<std::string, std::string> templates;
  if (configuration->contains("chat_template")) templates = templatesOf((*configuration)["chat_template"]);
  if (auto jinja = readOptionalFile(folder / "chat_template.jinja")) {
    templates = {{"default", *jinja}};
  } else if (auto json = readOptionalJson(folder / "chat_template.json")) {
    if (json->contains("chat_template")) templates = templatesOf((*json)["chat_template"]);
  }
  for (const auto& [name, source] : templates) {
    loaded->chatTemplates_[name] = std::make_shared<const chat::ChatTemplate>(source);
  }
  return loaded;
}

std::string PretrainedTokenizer::renderChatTemplate(const std::vector<nlohmann::ordered_json>& messages,
                                                    const std::optional<std::vector<nlohmann::ordered_json>>& tools,
                                                    const std::optional<nlohmann::ordered_json>& additionalContext) const {
  const chat::ChatTemplate* chosen = nullptr;
  if (tools) {
    if (auto toolUse = chatTemplates_.find("tool_use"); toolUse != chatTemplates_.end()) chosen = toolUse->second.get();
  }
  if (chosen == nullptr) {
    if (auto fallback = chatTemplates_.find("default"); fallback != chatTemplates_.end()) {
      chosen = fallback->second.get();
    } else if (!chatTemplates_.empty()) {
      chosen = chatTemplates_.begin()->second.get();
    }
  }
  if (chosen == nullptr) throw TokenizerError("This tokenizer does not have a chat template.");

  nlohmann::ordered_json context = nlohmann::ordered_json::object();
  context["messages"] = messages;
  if (tools) context["tools"] = *tools;
  context["add_generation_prompt"] = true;
  const std::pair<const char*, const std::optional<std::string>*> specials[] = {
      {"bos_token", &bosToken_}, {"eos_token", &eosToken_}, {"unk_token", &unknownToken_}, {"pad_token", &padToken_}};
  for (const auto& [name, value] : specials) {
    if (*value) context[name] = **value;
  }
  if (additionalContext && additionalContext->is_object()) {
    for (const auto& [key, value] : additionalContext->items()) context[key] = value;
  }
  return chosen->render(context);
}

std::vector<TokenId> PretrainedTokenizer::applyChatTemplate(
    const std::vector<nlohmann::ordered_json>& messages, const std::optional<std::vector<nlohmann::ordered_json>>& tools,
    const std::optional<nlohmann::ordered_json>& additionalContext) const {
  return tokenizer_->encode(renderChatTemplate(messages, tools, additionalContext), false);
}

}  // namespace tokenizers
