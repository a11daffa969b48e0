// What the chat-completions route answers: the whole answer of a turn that
// is not streamed (ChatCompletionResponse) and one event of a streamed
// answer (ChatCompletionChunkResponse), with their nested choice, delta and
// usage records; and the text-completion chunk (CompletionChunkResponse),
// which no route sends.
//
// Writing: compact JSON in the key orders below; an optional member only
// when it holds a value (never null); arrays always, [] included. The
// constants ("object", and the never-filled "system_fingerprint" of the
// whole answer, "logprobs" and "refusal" of its choices) are not fields:
// "object" is always written with its fixed value, the others never.
// Reading: every always-written member except the constants is required,
// optional members read when present (null counts as absent), constant and
// unknown keys are ignored. Writing fails (platform::json::EncodeError)
// only on a number that is not finite, such as a NaN in the tone. Plain
// values, free to copy between threads.
#pragma once

#include "Quib/api/OrlanzaRecords.h"
#include "Quib/varo/VaroRecords.h"
#include "Quib/core/CoreRecords.h"
#include "Quib/providers/ChatCompletionChoice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib {

// "prompt_tokens", "completion_tokens", "total_tokens".
struct CompletionUsage {
  std::int64_t promptTokens = 0;
  std::int64_t completionTokens = 0;
  std::int64_t totalTokens = 0;

  void encode(platform::json::Encoder& out) const;
  static CompletionUsage decode(const platform::json::Decoder& in);
  friend bool operator==(const CompletionUsage&, const CompletionUsage&) = default;
};

// "id", "object" ("chat.completion"), "created", "model", "choices",
// "usage", "service_tier", "references", "contribution", "auto_memory",
// "tone", "personality", "orlanza".
struct ChatCompletionResponse {
  static constexpr std::string_view object = "chat.completion";

  std::string id;
  std::int64_t created = 0;
  std::string model;
  std::vector<ChatCompletionChoice> choices;
  CompletionUsage usage;
  std::optional<std::string> serviceTier;
  std::vector<DocumentReference> references;
  std::optional<Varo::Contribution> contribution;
  bool autoMemory = false;
  std::optional<OrlanzaTone> tone;
  std::optional<std::string> personality;
  std::optional<LocalOrlanzaDiagnostics> orlanza;

  void encode(platform::json::Encoder& out) const;
  static ChatCompletionResponse decode(const platform::json::Decoder& in);
};

// "role", "content", "reasoning", each only when present.
struct ChatCompletionDelta {
  std::optional<std::string> role;
  std::optional<std::string> content;
  std::optional<std::string> reasoning;

  void encode(platform::json::Encoder& out) const;
  static ChatCompletionDelta decode(const platform::json::Decoder& in);
  friend bool operator==(const ChatCompletionDelta&, const ChatCompletionDelta&) = default;
};

// "index", "delta", "finish_reason" (when present).
struct ChatCompletionChoiceDelta {
  std::int64_t index = 0;
  ChatCompletionDelta delta;
  std::optional<std::string> finishReason;

  void encode(platform::json::Encoder& out) const;
  static ChatCompletionChoiceDelta decode(const platform::json::Decoder& in);
  friend bool operator==(const ChatCompletionChoiceDelta&, const ChatCompletionChoiceDelta&) = default;
};

// "id", "object" ("chat.completion.chunk"), "created", "model", "choices",
// "system_fingerprint", "references", "contribution", "auto_memory",
// "personality", "orlanza".
struct ChatCompletionChunkResponse {
  static constexpr std::string_view object = "chat.completion.chunk";

  std::string id;
  std::int64_t created = 0;
  std::string model;
  std::optional<std::string> systemFingerprint;
  std::vector<ChatCompletionChoiceDelta> choices;
  std::vector<DocumentReference> references;
  std::optional<Varo::Contribution> contribution;
  bool autoMemory = false;
  std::optional<std::string> personality;
  std::optional<LocalOrlanzaDiagnostics> orlanza;

  void encode(platform::json::Encoder& out) const;
  static ChatCompletionChunkResponse decode(const platform::json::Decoder& in);
};

// "id", "object" ("text_completion"), "created", "model", "choices",
// "system_fingerprint" (always).
struct CompletionChunkResponse {
  static constexpr std::string_view object = "text_completion";

  // "text", "index" (always 0: read back as 0 whatever the JSON says),
  // "logprobs", "finish_reason" (each when present).
  struct Choice {
    static constexpr std::int64_t index = 0;

    std::string text;
    std::optional<std::string> logprobs;
    std::optional<std::string> finishReason;

    void encode(platform::json::Encoder& out) const;
    static Choice decode(const platform::json::Decoder& in);
    friend bool operator==(const Choice&, const Choice&) = default;
  };

  std::string id;
  std::int64_t created = 0;
  std::vector<Choice> choices;
  std::string model;
  std::string systemFingerprint;

  void encode(platform::json::Encoder& out) const;
  static CompletionChunkResponse decode(const platform::json::Decoder& in);
};

}  // namespace quib
