#include "Quib/providers/LLMProvider.h"

#include "Kyr/home/Text.h"

namespace quib {

std::string_view name(LLMProvider provider) noexcept {
  switch (provider) {
    case LLMProvider::mistral:
      return "mistral";
    case LLMProvider::tinker:
      return "tinker";
    case LLMProvider::local:
      return "local";
  }
  return "local";
}

LLMProvider serverDefault(const Environment& environment) {
  auto setting = environment.find("QUIB_GLOBAL_LLM");
  if (setting == environment.end()) return LLMProvider::mistral;
  std::string value = kyr::text::lowercased(setting->second);
  if (value == "tinker") return LLMProvider::tinker;
  if (value == "local") return LLMProvider::local;
  return LLMProvider::mistral;
}

bool localUtilityEnabled(const Environment& environment) {
  auto setting = environment.find("QUIB_LOCAL_UTILITY");
  if (setting == environment.end()) return false;
  std::string value = kyr::text::lowercased(setting->second);
  return value == "1" || value == "true" || value == "yes";
}

}  // namespace quib
