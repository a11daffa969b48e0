// Which model id each provider uses, and what kind of model an id names.
//
// Every choice reads the process settings it is given (QUIB_CHAT_MODEL,
// TINKER_MODEL, QUIB_LOCAL_MODEL, UTILITY_MODEL) at the moment it is asked.
// Pure functions of their arguments; safe from any thread.
#pragma once

#include "Quib/providers/LLMProvider.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quib {

class ModelConfig {
 public:
  // How Mistral is asked to reason: "low", "none", or not at all.
  enum class MistralReasoning { low, none, unset };

  static constexpr std::string_view defaultMistralChatModel = "mistral-large-4";
  static constexpr std::string_view defaultTinkerChatModel = "Qwen/Qwen3-30B-A3B-Instruct-2507";
  static constexpr std::string_view defaultLocalChatModel = "Qwen/Qwen3-4B-Instruct-2507";
  static constexpr std::string_view defaultUtilityModel = "mistral-tiny";

  explicit ModelConfig(Environment environment) : environment_(std::move(environment)) {}

  // Whether `provider` serves `model`: Mistral-family names for mistral;
  // "tinker:/" ids or hub ids ("owner/name") for tinker; hub ids that are not
  // "tinker:/" ids for local.
  static bool accepts(std::string_view model, LLMProvider provider);
  static bool isMistralFamily(std::string_view model);

  std::string chatModel(LLMProvider provider) const;
  std::string utilityModel(LLMProvider provider) const;

  // Models that think before answering and so need room for it.
  static bool isThinkingModel(std::string_view model);
  static MistralReasoning mistralReasoning(std::string_view model);
  // The "reasoning_effort" Mistral is sent for `model`, if any.
  static std::optional<std::string> reasoningEffort(std::string_view model);

 private:
  // The setting's value when it is set and not empty.
  std::optional<std::string> setting(const char* name) const;

  Environment environment_;
};

}  // namespace quib
