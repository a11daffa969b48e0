#include "Quib/providers/ModelConfig.h"

#include "Kyr/home/Text.h"

namespace quib {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool ModelConfig::isMistralFamily(std::string_view model) {
  std::string id = kyr::text::lowercased(model);
  return startsWith(id, "mistral") || startsWith(id, "open-mi") || startsWith(id, "ministral") ||
         startsWith(id, "codestral");
}

bool ModelConfig::accepts(std::string_view model, LLMProvider provider) {
  switch (provider) {
    case LLMProvider::mistral:
      return isMistralFamily(model);
    case LLMProvider::tinker:
      return startsWith(model, "tinker:/") || contains(model, "/");
    case LLMProvider::local:
      return contains(model, "/") && !startsWith(model, "tinker:/");
  }
  return false;
}

std::optional<std::string> ModelConfig::setting(const char* name) const {
  auto found = environment_.find(name);
  if (found == environment_.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

std::string ModelConfig::chatModel(LLMProvider provider) const {
  switch (provider) {
    case LLMProvider::tinker:
      return setting("TINKER_MODEL").value_or(std::string(defaultTinkerChatModel));
    case LLMProvider::local:
      return setting("QUIB_LOCAL_MODEL").value_or(std::string(defaultLocalChatModel));
    case LLMProvider::mistral:
      if (auto chosen = setting("QUIB_CHAT_MODEL"); chosen && isMistralFamily(*chosen)) return *chosen;
      return std::string(defaultMistralChatModel);
  }
  return std::string(defaultMistralChatModel);
}

std::string ModelConfig::utilityModel(LLMProvider provider) const {
  if (provider == LLMProvider::local) return chatModel(LLMProvider::local);
  return setting("UTILITY_MODEL").value_or(std::string(defaultUtilityModel));
}

bool ModelConfig::isThinkingModel(std::string_view model) {
  std::string id = kyr::text::lowercased(model);
  return contains(id, "inkling") || startsWith(model, "tinker:/") || (contains(id, "qwen3") && !contains(id, "2507")) ||
         mistralReasoning(model) == MistralReasoning::low;
}

ModelConfig::MistralReasoning ModelConfig::mistralReasoning(std::string_view model) {
  std::string id = kyr::text::lowercased(model);
  if (startsWith(id, "mistral-large-4")) return MistralReasoning::low;
  if (startsWith(id, "mistral-medium") || startsWith(id, "magistral") || id == "mistral-small-latest" ||
      id == "mistral-small-2603") {
    return MistralReasoning::none;
  }
  return MistralReasoning::unset;
}

std::optional<std::string> ModelConfig::reasoningEffort(std::string_view model) {
  switch (mistralReasoning(model)) {
    case MistralReasoning::low:
      return "low";
    case MistralReasoning::none:
      return "none";
    case MistralReasoning::unset:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quib
