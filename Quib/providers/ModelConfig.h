// Which model id each provider uses, and what kind of model an id names.
//
// Every choice reads the process settings it is given (QUIB_CHAT_MODEL,
// TINKER_MODEL, QUIB_LOCAL_MODEL, UTILITY_MODEL, QUIB_CODING_MODEL,
// QUIB_LOCAL_CODING_MODEL, QUIB_REALTIME_OPENING_MODEL, VISION_MODEL,
// QUIB_LOCAL_VISION_IDLE_SECONDS) at the moment it is asked, after two
// process-wide runtime values: the administrator's chat and utility
// overrides (one lock for the pair) and the on-device model last chosen
// (a lock of its own). Both live in memory only and start empty; an empty
// value counts as not set. Safe from any thread.
#pragma once

#include "Quib/providers/LLMProvider.h"

#include <functional>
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
  static constexpr std::string_view defaultTinkerChatModel = "thinkingmachines/Inkling-Small";
  static constexpr std::string_view defaultUtilityModel = "mistral-tiny";
  static constexpr std::string_view defaultMistralCodingModel = "codestral-latest";
  static constexpr std::string_view defaultOpeningModel = "mistral-small-latest";
  static constexpr std::string_view defaultVisionModel = "mistral-medium-latest";

  // The catalogue's standard general chat model, and its vision model with
  // the pinned revision: the on-device defaults.
  static const std::string& defaultLocalModel();
  static const std::string& defaultLocalVisionModel();
  static const std::optional<std::string>& defaultLocalVisionRevision();

  // The administrator's runtime overrides; an empty text is no override.
  struct Overrides {
    std::string chat;
    std::string utility;
  };
  static Overrides overrides();
  // Replaces the overrides that are given; an absent one stays as it was.
  static void setOverrides(const std::optional<std::string>& chat, const std::optional<std::string>& utility);

  // Records the on-device model a caller has just picked, which later
  // on-device turns without a model of their own then use. Nothing or ""
  // clears the choice. Any other id is kept only when it is an on-device id
  // (holds "/", not "tinker://") and `isStoredLocally` says the device
  // holds it; otherwise the choice stays. Returns whether the choice
  // changed, so that the caller can log a change of everyone's default.
  static bool chooseLocalModel(const std::optional<std::string>& model,
                               const std::function<bool(std::string_view)>& isStoredLocally);

  explicit ModelConfig(Environment environment) : environment_(std::move(environment)) {}

  // Whether `provider` serves `model`: Mistral-family names for mistral;
  // "tinker://" ids or hub ids ("owner/name") for tinker; hub ids that are not
  // "tinker://" ids for local.
  static bool accepts(std::string_view model, LLMProvider provider);
  static bool isMistralFamily(std::string_view model);

  std::string chatModel(LLMProvider provider) const;
  std::string utilityModel(LLMProvider provider) const;
  std::string codingModel(LLMProvider provider) const;
  // QUIB_REALTIME_OPENING_MODEL when set (also empty), else the default.
  std::string openingModel() const;
  // VISION_MODEL when set (also empty), else the default.
  std::string visionModel() const;
  // QUIB_LOCAL_VISION_IDLE_SECONDS read whole in the C locale, at least 10;
  // 300 when unset, empty or not a number.
  double localVisionIdleSeconds() const;

  // Models that think before answering and so need room for it.
  static bool isThinkingModel(std::string_view model);
  static MistralReasoning mistralReasoning(std::string_view model);
  // The "reasoning_effort" Mistral is sent for `model`, if any.
  static std::optional<std::string> reasoningEffort(std::string_view model);

 private:
  // The setting's value when it is set and not empty.
  std::optional<std::string> setting(const char* name) const;
  // The setting's value when it is set, also when empty.
  std::optional<std::string> rawSetting(const char* name) const;

  Environment environment_;
};

}  // namespace quib
