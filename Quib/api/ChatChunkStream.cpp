#include "Quib/api/ChatChunkStream.h"

#include "platform/json/Errors.h"
#include "platform/unicode/Utf8.h"
#include "Quib/api/ApiCoding.h"

namespace quib {

ChatCompletionChunkResponse ChatChunkStream::chunk(std::optional<ChatCompletionDelta> delta) {
  ChatCompletionChunkResponse chunk;
  chunk.id = turn_.id;
  chunk.created = turn_.created;
  chunk.model = turn_.model;
  chunk.autoMemory = turn_.autoMemory;
  if (delta) {
    if (!started_) {
      started_ = true;
      delta->role = "assistant";
      chunk.references = turn_.references;
      chunk.personality = turn_.personality;
    }
    chunk.choices.push_back({0, *delta, std::nullopt});
  }
  return chunk;
}

std::vector<ChatCompletionChunkResponse> ChatChunkStream::onEvent(const StreamDelta& event) {
  std::vector<ChatCompletionChunkResponse> chunks;
  if (event.orlanza) {
    diagnostics_ = event.orlanza;
    return chunks;
  }
  const bool first = !started_;
  if (event.reasoning) chunks.push_back(chunk(ChatCompletionDelta{std::nullopt, std::nullopt, event.reasoning}));
  std::string released;
  if (event.content) {
    modelText_ += *event.content;
    released = markers_.feed(*event.content);
  }
  if (!released.empty()) {
    received_ += released;
    chunks.push_back(chunk(ChatCompletionDelta{std::nullopt, released, std::nullopt}));
  }
  if (first && chunks.empty()) chunks.push_back(chunk(ChatCompletionDelta{}));
  return chunks;
}

std::vector<ChatCompletionChunkResponse> ChatChunkStream::flush() {
  std::vector<ChatCompletionChunkResponse> chunks;
  if (!markers_.pending().empty()) {
    std::string rest = markers_.takePending();
    received_ += rest;
    chunks.push_back(chunk(ChatCompletionDelta{std::nullopt, rest, std::nullopt}));
  }
  return chunks;
}

std::vector<ChatCompletionChunkResponse> ChatChunkStream::finish(
    const std::optional<Varo::Contribution>& contribution) {
  auto chunks = flush();
  if (contribution) {
    auto trailing = chunk(std::nullopt);
    trailing.contribution = contribution;
    chunks.push_back(std::move(trailing));
  }
  if (diagnostics_) {
    auto trailing = chunk(std::nullopt);
    trailing.orlanza = diagnostics_;
    chunks.push_back(std::move(trailing));
  }
  return chunks;
}

std::optional<std::string> ChatChunkStream::eventLine(const ChatCompletionChunkResponse& chunk) {
  for (const auto& choice : chunk.choices) {
    for (const auto& text : {choice.delta.content, choice.delta.reasoning}) {
      if (text && !platform::unicode::isValidUtf8(*text)) return std::nullopt;
    }
  }
  std::string json;
  try {
    json = platform::json::encode(chunk, ApiCoding::responseEncoding());
  } catch (const platform::json::EncodeError&) {
    return std::nullopt;
  }
  return "data: " + json + "\n\n";
}

}  // namespace quib
