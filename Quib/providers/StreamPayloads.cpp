#include "Quib/providers/StreamPayloads.h"

#include "Quib/providers/ChatWire.h"
#include "Quib/providers/MessagesWire.h"
#include "Quib/providers/VendorBody.h"
#include "platform/json/Json.h"

#include <spdlog/logger.h>

#include <vector>

namespace quib {
namespace {

// One chunk of a streamed chat completion; every key optional.
struct MistralStreamChunk {
  struct Choice {
    struct Delta {
      std::optional<std::string> role;
      std::optional<Requests::Chat::MistralContent> content;
      static Delta decode(const platform::json::Decoder& in) {
        auto object = in.object();
        return {object.optional<std::string>("role"), object.optional<Requests::Chat::MistralContent>("content")};
      }
    };
    std::optional<Delta> delta;
    std::optional<std::string> finishReason;
    static Choice decode(const platform::json::Decoder& in) {
      auto object = in.object();
      return {object.optional<Delta>("delta"), object.optional<std::string>("finish_reason")};
    }
  };
  std::optional<std::vector<Choice>> choices;
  static MistralStreamChunk decode(const platform::json::Decoder& in) {
    return {in.object().optional<std::vector<Choice>>("choices")};
  }
};

}  // namespace

PayloadOutcome handleMistralPayload(std::string_view payload) {
  if (payload == "[DONE]") return {std::nullopt, true, std::nullopt};
  MistralStreamChunk chunk;
  try {
    chunk = platform::json::decode<MistralStreamChunk>(payload);
  } catch (const std::exception&) {
    return {};
  }
  if (!chunk.choices || chunk.choices->empty()) return {};
  const auto& choice = chunk.choices->front();
  PayloadOutcome outcome;
  if (choice.delta) {
    StreamDelta delta;
    delta.role = choice.delta->role;
    if (choice.delta->content) {
      delta.content = choice.delta->content->text;
      delta.reasoning = choice.delta->content->thinking;
    }
    outcome.delta = std::move(delta);
  }
  if (choice.finishReason) {
    if (!outcome.delta) outcome.delta.emplace();
    outcome.delta->finishReason = choice.finishReason;
    outcome.done = true;
  }
  return outcome;
}

PayloadOutcome handleMessagesPayload(std::string_view payload, spdlog::logger& logger) {
  Requests::Messages::StreamEvent event;
  try {
    event = platform::json::decode<Requests::Messages::StreamEvent>(payload);
  } catch (const std::exception&) {
    return {};
  }
  if (event.type == "message_start") return {StreamDelta{.role = "assistant"}, false, std::nullopt};
  if (event.type == "content_block_delta") {
    if (event.delta && event.delta->type == "text_delta" && event.delta->text) {
      return {StreamDelta{.content = event.delta->text}, false, std::nullopt};
    }
    return {};
  }
  if (event.type == "message_delta") {
    if (!event.delta || !event.delta->stopReason) return {};
    if (*event.delta->stopReason != "end_turn") {
      logger.warn("Stream stopped early: stop_reason={}", *event.delta->stopReason);
    }
    return {StreamDelta{.finishReason = event.delta->stopReason}, false, std::nullopt};
  }
  if (event.type == "message_stop") return {std::nullopt, true, std::nullopt};
  if (event.type == "error") {
    logger.warn("Stream error event: {}", vendorBodyForLog(payload));
    return {std::nullopt, true, HostedStreamFailed::errorEvent(payload)};
  }
  return {};
}

}  // namespace quib
