#include "Quib/providers/ProviderRules.h"

#include "Kyr/home/Text.h"
#include "Quib/providers/ModelConfig.h"

namespace quib {
namespace {

void add(Conversation& conversation, const std::string& role, const std::string& content) {
  if (content.empty()) return;
  if (role == "system") {
    conversation.system = conversation.system ? *conversation.system + "\n\n" + content : content;
  } else {
    conversation.messages.push_back({role, content});
  }
}

}  // namespace

Conversation conversationOf(const Prompt& prompt) {
  Conversation conversation;
  if (const auto* text = std::get_if<std::string>(&prompt)) {
    add(conversation, "user", *text);
  } else if (const auto* dictionaries = std::get_if<std::vector<nlohmann::json>>(&prompt)) {
    for (const auto& dictionary : *dictionaries) {
      if (!dictionary.is_object()) continue;
      auto role = dictionary.find("role");
      auto content = dictionary.find("content");
      if (role == dictionary.end() || content == dictionary.end() || !role->is_string() || !content->is_string()) {
        continue;
      }
      add(conversation, role->get<std::string>(), content->get<std::string>());
    }
  } else {
    for (const auto& message : std::get<std::vector<Requests::Chat::Get::Message>>(prompt)) {
      add(conversation, message.role, message.content);
    }
  }
  return conversation;
}

std::int64_t withThinkingFloor(std::int64_t limit, std::string_view model) {
  return limit <= 4096 && ModelConfig::isThinkingModel(model) ? 4096 : limit;
}

std::string withNoThinkSuffix(const std::string& prompt, std::string_view model) {
  std::string id = kyr::text::lowercased(model);
  bool qwen3 = id.find("qwen3") != std::string::npos && model.find("2507") == std::string_view::npos;
  return qwen3 ? prompt + " /no_think" : prompt;
}

LocalSampling chatSampling(const ChatGenerationParameters& parameters, std::int64_t maxTokens) {
  return {maxTokens,
          parameters.temperature,
          parameters.topP,
          parameters.repetitionPenalty,
          parameters.repetitionContextSize,
          parameters.kvBits,
          parameters.kvGroupSize,
          parameters.quantizedKVStart,
          std::nullopt};
}

LocalSampling utilitySampling(std::int64_t maxTokens) {
  return {maxTokens, 0.6f, 1.0f, 1.0f, 20, std::nullopt, 64, 0, std::nullopt};
}

Requests::Chat::Get::Usage usageOf(const Requests::Messages::Create::Usage& usage) {
  return {usage.inputTokens, usage.outputTokens, usage.inputTokens + usage.outputTokens};
}

std::string trimmed(std::string_view text) { return std::string(kyr::text::trimmingWhitespaceAndNewlines(text)); }

}  // namespace quib
