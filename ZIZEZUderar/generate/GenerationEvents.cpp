#include "ZIZEZUderar/generate/GenerationEvents.h"

#include <charconv>
#include <cmath>

namespace zizezuderar {

std::string formatRate(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  std::string text(buffer, result.ptr);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

double GenerateCompletionInfo::cacheEfficiency() const {
  const std::int64_t total = totalPromptTokenCount();
  return total > 0 ? static_cast<double>(cachedPromptTokenCount) / static_cast<double>(total) : 0.0;
}

double GenerateCompletionInfo::promptTokensPerSecond() const {
  return static_cast<double>(promptTokenCount) / promptTime;
}

double GenerateCompletionInfo::tokensPerSecond() const {
  return static_cast<double>(generationTokenCount) / generateTime;
}

std::string GenerateCompletionInfo::summary() const {
  std::string text = "Prompt:     " + std::to_string(promptTokenCount) + " tokens, " +
                     formatRate(promptTokensPerSecond()) + " tokens/s, " + formatRate(promptTime) + "s";
  text += "\nGeneration: " + std::to_string(generationTokenCount) + " tokens, " + formatRate(tokensPerSecond()) +
          " tokens/s, " + formatRate(generateTime) + "s";
  if (cachedPromptTokenCount > 0) {
    const std::int64_t total = totalPromptTokenCount();
    const double efficiency = total >= 1 ? static_cast<double>(cachedPromptTokenCount) / static_cast<double>(total) : 0;
    text += "\nCache:      " + std::to_string(cachedPromptTokenCount) + "/" + std::to_string(total) +
            " prompt tokens reused, " + formatRate(std::round(efficiency * 100)) + "% efficiency";
  }
  if (evictedTokenCount > 0) text += "\nCache:      " + std::to_string(evictedTokenCount) + " context tokens dropped";
  if (reasoningTokenCount && answerTokenCount) {
    text += "\nReasoning:  " + std::to_string(*reasoningTokenCount) + " tokens, answer: " +
            std::to_string(*answerTokenCount) + " tokens";
  }
  return text;
}

std::optional<std::string> Generation::chunk() const {
  if (const auto* c = std::get_if<Chunk>(&payload_)) return c->text;
  return std::nullopt;
}

std::optional<std::string> Generation::reasoning() const {
  if (const auto* r = std::get_if<Reasoning>(&payload_)) return r->text;
  return std::nullopt;
}

std::optional<GenerateCompletionInfo> Generation::info() const {
  if (const auto* i = std::get_if<GenerateCompletionInfo>(&payload_)) return *i;
  return std::nullopt;
}

std::optional<ToolCall> Generation::toolCall() const {
  if (const auto* call = std::get_if<ToolCall>(&payload_)) return *call;
  return std::nullopt;
}

std::optional<RejectedToolCall> Generation::rejectedToolCall() const {
  if (const auto* rejection = std::get_if<RejectedToolCall>(&payload_)) return *rejection;
  return std::nullopt;
}

std::optional<SteeringEvent> Generation::steering() const {
  if (const auto* event = std::get_if<SteeringEvent>(&payload_)) return *event;
  return std::nullopt;
}

std::vector<Generation> Generation::collect(std::optional<std::vector<Generation>> events, Generation event) {
  std::vector<Generation> result = events ? std::move(*events) : std::vector<Generation>();
  result.push_back(std::move(event));
  return result;
}

std::optional<TokenId> TokenGeneration::token() const {
  if (const auto* t = std::get_if<TokenId>(&payload_)) return *t;
  return std::nullopt;
}

std::optional<GenerateCompletionInfo> TokenGeneration::info() const {
  if (const auto* i = std::get_if<GenerateCompletionInfo>(&payload_)) return *i;
  return std::nullopt;
}

std::vector<TokenGeneration> TokenGeneration::collect(std::optional<std::vector<TokenGeneration>> events,
                                                      TokenGeneration event) {
  std::vector<TokenGeneration> result = events ? std::move(*events) : std::vector<TokenGeneration>();
  result.push_back(std::move(event));
  return result;
}

}  // namespace zizezuderar
