#include "Quib/api/ChatChunkStream.h"

#include "platform/json/Errors.h"
#include "platform/unicode/Utf8.h"
#include "Quib/api/ApiCoding.h"

#include <cctype>

namespace quib {

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The length of the complete marker at the start of `text`, or 0.
std::size_t markerAt(std::string_view text) {
  if (text.size() < 5 || text[0] != '[' || text[1] != '[') return 0;
  std::size_t digits = 0;
  while (digits < 3 && 2 + digits < text.size() && isDigit(text[2 + digits])) ++digits;
  const std::size_t close = 2 + digits;
  if (digits == 0 || text.size() < close + 2) return 0;
  return text[close] == ']' && text[close + 1] == ']' ? close + 2 : 0;
}

// Whether `text`, the whole rest of the text so far, could still become a
// marker when more text follows.
bool couldBecomeMarker(std::string_view text) {
  if (text.empty() || text[0] != '[') return false;
  if (text.size() == 1) return true;
  if (text[1] != '[') return false;
  std::size_t position = 2;
  std::size_t digits = 0;
  while (position < text.size() && isDigit(text[position])) {
    if (++digits > 3) return false;
    ++position;
  }
  if (position == text.size()) return true;
  if (digits == 0 || text[position] != ']') return false;
  return position + 1 == text.size();
}

}  // namespace

std::string ChatChunkStream::release(std::string_view piece) {
  std::string text = held_;
  text += piece;
  held_.clear();
  std::string out;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::string_view rest(text.data() + position, text.size() - position);
    if (const auto length = markerAt(rest)) {
      position += length;
      continue;
    }
    if (rest[0] == '[' && couldBecomeMarker(rest)) {
      held_ = std::string(rest);
      break;
    }
    out += rest[0];
    ++position;
  }
  return out;
}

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
    released = release(*event.content);
  }
  if (!released.empty()) {
    received_ += released;
    chunks.push_back(chunk(ChatCompletionDelta{std::nullopt, released, std::nullopt}));
  }
  if (first && chunks.empty()) chunks.push_back(chunk(ChatCompletionDelta{}));
  return chunks;
}

std::vector<ChatCompletionChunkResponse> ChatChunkStream::finish(
    const std::optional<Varo::Contribution>& contribution) {
  std::vector<ChatCompletionChunkResponse> chunks;
  if (!held_.empty()) {
    std::string rest = std::move(held_);
    held_.clear();
    received_ += rest;
    chunks.push_back(chunk(ChatCompletionDelta{std::nullopt, rest, std::nullopt}));
  }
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
