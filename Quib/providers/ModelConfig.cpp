#include "Quib/providers/ModelConfig.h"

#include "Kyr/home/KyrModels.h"
#include "Kyr/home/Text.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace quib {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A value behind a mutex of its own, each access taking it once.
template <class T>
class LockedValue {
 public:
  T get() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  template <class Change>
  auto change(Change&& body) {
    std::lock_guard guard(lock_);
    return body(value_);
  }

 private:
  mutable std::mutex lock_;
  T value_{};
};

LockedValue<ModelConfig::Overrides>& overridesValue() {
  static LockedValue<ModelConfig::Overrides> overrides;
  return overrides;
}

LockedValue<std::string>& localChoice() {
  static LockedValue<std::string> choice;
  return choice;
}

bool isLocalId(std::string_view model) { return contains(model, "/") && !startsWith(model, "tinker://"); }

// A floating-point number in the C locale that the whole text spells.
std::optional<double> parseWholeNumber(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char* end = nullptr;
  errno = 0;
  double value = strtod_l(text.c_str(), &end, cLocale);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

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
      return startsWith(model, "tinker://") || contains(model, "/");
    case LLMProvider::local:
      return isLocalId(model);
  }
  return false;
}

std::optional<std::string> ModelConfig::setting(const char* name) const {
  auto found = environment_.find(name);
  if (found == environment_.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

std::optional<std::string> ModelConfig::rawSetting(const char* name) const {
  auto found = environment_.find(name);
  if (found == environment_.end()) return std::nullopt;
  return found->second;
}

const std::string& ModelConfig::defaultLocalModel() {
  static const std::string model = kyr::KyrModels::generalStandard().id;
  return model;
}

const std::string& ModelConfig::defaultLocalVisionModel() {
  static const std::string model = kyr::KyrModels::vision().id;
  return model;
}

const std::optional<std::string>& ModelConfig::defaultLocalVisionRevision() {
  static const std::optional<std::string> revision = kyr::KyrModels::vision().revision;
  return revision;
}

ModelConfig::Overrides ModelConfig::overrides() { return overridesValue().get(); }

void ModelConfig::setOverrides(const std::optional<std::string>& chat, const std::optional<std::string>& utility) {
  overridesValue().change([&](Overrides& overrides) {
    if (chat) overrides.chat = *chat;
    if (utility) overrides.utility = *utility;
  });
}

bool ModelConfig::chooseLocalModel(const std::optional<std::string>& model,
                                   const std::function<bool(std::string_view)>& isStoredLocally) {
  if (model && !model->empty() && !(isLocalId(*model) && isStoredLocally && isStoredLocally(*model))) return false;
  const std::string chosen = model.value_or("");
  return localChoice().change([&](std::string& current) {
    if (current == chosen) return false;
    current = chosen;
    return true;
  });
}

std::string ModelConfig::chatModel(LLMProvider provider) const {
  if (auto chat = overrides().chat; !chat.empty() && accepts(chat, provider)) return chat;
  switch (provider) {
    case LLMProvider::tinker:
      return setting("TINKER_MODEL").value_or(std::string(defaultTinkerChatModel));
    case LLMProvider::local:
      if (auto chosen = localChoice().get(); !chosen.empty()) return chosen;
      return setting("QUIB_LOCAL_MODEL").value_or(defaultLocalModel());
    case LLMProvider::mistral:
      if (auto chosen = setting("QUIB_CHAT_MODEL"); chosen && isMistralFamily(*chosen)) return *chosen;
      return std::string(defaultMistralChatModel);
  }
  return std::string(defaultMistralChatModel);
}

std::string ModelConfig::utilityModel(LLMProvider provider) const {
  if (auto utility = overrides().utility; !utility.empty()) return utility;
  if (provider == LLMProvider::local) return chatModel(LLMProvider::local);
  return setting("UTILITY_MODEL").value_or(std::string(defaultUtilityModel));
}

std::string ModelConfig::codingModel(LLMProvider provider) const {
  switch (provider) {
    case LLMProvider::tinker:
      return chatModel(LLMProvider::tinker);
    case LLMProvider::local:
      return setting("QUIB_LOCAL_CODING_MODEL").value_or(chatModel(LLMProvider::local));
    case LLMProvider::mistral:
      break;
  }
  return setting("QUIB_CODING_MODEL").value_or(std::string(defaultMistralCodingModel));
}

std::string ModelConfig::openingModel() const {
  return rawSetting("QUIB_REALTIME_OPENING_MODEL").value_or(std::string(defaultOpeningModel));
}

std::string ModelConfig::visionModel() const { return rawSetting("VISION_MODEL").value_or(std::string(defaultVisionModel)); }

double ModelConfig::localVisionIdleSeconds() const {
  auto text = setting("QUIB_LOCAL_VISION_IDLE_SECONDS");
  auto value = text ? parseWholeNumber(*text) : std::nullopt;
  if (!value) return 300;
  if (std::isnan(*value)) return 10;
  return std::max(*value, 10.0);
}

bool ModelConfig::isThinkingModel(std::string_view model) {
  std::string id = kyr::text::lowercased(model);
  return contains(id, "inkling") || startsWith(model, "tinker://") || (contains(id, "qwen3") && !contains(id, "2507")) ||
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
