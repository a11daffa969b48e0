// The body of the chat service's chat-completions route: a list of
// role-tagged messages, model and sampling settings, the streaming switch,
// and the service's own members (the request scope "quib", persona and
// personality, recap and query-expansion switches, steering options,
// on-device cache settings). The realtime channel's turn-start frame
// carries the same record as its "request".
//
// Members are read and written in the order of ChatCompletionRequest's
// coding keys (so a body with several faults is refused for the first one
// in that order); "messages" and "quib" are required, every other member may
// be missing or null, which both leave it absent, and is written only when
// present. Keys are matched exactly; unknown keys are ignored. Nothing is
// range-checked or defaulted while decoding: the chat route decides what an
// absent member means. Decoding failures are platform::json::DecodeError.
// Plain values.
#pragma once

#include "Quib/api/OrlanzaRecords.h"
#include "Quib/core/QuibRequest.h"
#include "Quib/core/RawStringCoding.h"
#include "Quib/providers/LLMProvider.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quib {

enum class ChatMessageRequestRole { user, assistant, system };

template <>
struct RawStrings<ChatMessageRequestRole> {
  static constexpr std::string_view typeName = "ChatMessageRequestRole";
  static constexpr std::array<std::pair<ChatMessageRequestRole, std::string_view>, 3> values{{
      {ChatMessageRequestRole::user, "user"},
      {ChatMessageRequestRole::assistant, "assistant"},
      {ChatMessageRequestRole::system, "system"},
  }};
};

template <>
struct RawStrings<LLMProvider> {
  static constexpr std::string_view typeName = "LLMProvider";
  static constexpr std::array<std::pair<LLMProvider, std::string_view>, 3> values{{
      {LLMProvider::mistral, "mistral"},
      {LLMProvider::tinker, "tinker"},
      {LLMProvider::local, "local"},
  }};
};

}  // namespace quib

QUIB_RAW_STRING_CODING(quib::ChatMessageRequestRole)
QUIB_RAW_STRING_CODING(quib::LLMProvider)

namespace quib {

// One typed part of a message: "type" (required, any string), "text",
// "image_url" and "video_url" (URL strings), written in that order.
struct ContentFragment {
  std::string type;
  std::optional<std::string> text;
  std::optional<std::string> imageUrl;
  std::optional<std::string> videoUrl;

  void encode(platform::json::Encoder& out) const;
  static ContentFragment decode(const platform::json::Decoder& in);
  friend bool operator==(const ContentFragment&, const ContentFragment&) = default;
};

// "name", "voice", "user_name": an inline persona, all optional.
struct ChatPersona {
  std::optional<std::string> name;
  std::optional<std::string> voice;
  std::optional<std::string> userName;

  void encode(platform::json::Encoder& out) const;
  static ChatPersona decode(const platform::json::Decoder& in);
  friend bool operator==(const ChatPersona&, const ChatPersona&) = default;
};

struct ChatMessageRequestData {
  // A message's content: a JSON string (text), an array of fragments, or
  // null (none). Any other value, a fault inside a fragment included, fails
  // with "Expected String, [ContentFragment], or nil".
  class ContentFragmentType {
   public:
    static ContentFragmentType text(std::string text) { return ContentFragmentType(std::move(text)); }
    static ContentFragmentType fragments(std::vector<ContentFragment> parts) {
      return ContentFragmentType(std::move(parts));
    }
    static ContentFragmentType none() { return ContentFragmentType(std::monostate{}); }

    const std::string* textValue() const noexcept { return std::get_if<std::string>(&value_); }
    const std::vector<ContentFragment>* fragmentsValue() const noexcept {
      return std::get_if<std::vector<ContentFragment>>(&value_);
    }
    bool isNone() const noexcept { return std::holds_alternative<std::monostate>(value_); }

    // The plain-text reading: the text itself; for fragments the texts of
    // the "text" parts (exact type) joined without separator, or nothing
    // when there is none; nothing for none.
    std::optional<std::string> asString() const;

    void encode(platform::json::Encoder& out) const;
    static ContentFragmentType decode(const platform::json::Decoder& in);
    friend bool operator==(const ContentFragmentType&, const ContentFragmentType&) = default;

   private:
    using Value = std::variant<std::monostate, std::string, std::vector<ContentFragment>>;
    explicit ContentFragmentType(Value value) : value_(std::move(value)) {}
    Value value_;
  };

  ChatMessageRequestRole role = ChatMessageRequestRole::user;
  // The key "content" must be present; its value may be null.
  ContentFragmentType content = ContentFragmentType::none();
  // In the carrying channel's date form.
  std::optional<platform::time::Timestamp> timestamp;

  void encode(platform::json::Encoder& out) const;
  static ChatMessageRequestData decode(const platform::json::Decoder& in);
  friend bool operator==(const ChatMessageRequestData&, const ChatMessageRequestData&) = default;
};

struct ChatCompletionRequest {
  std::vector<ChatMessageRequestData> messages;
  std::optional<std::string> model;
  std::optional<std::int64_t> maxTokens;
  std::optional<float> temperature;
  std::optional<float> topP;
  std::optional<bool> stream;
  std::optional<std::vector<std::string>> stop;
  std::optional<float> repetitionPenalty;
  std::optional<std::int64_t> repetitionContextSize;
  std::optional<std::vector<double>> resize;
  std::optional<std::int64_t> kvBits;
  std::optional<std::int64_t> kvGroupSize;
  std::optional<std::int64_t> quantizedKVStart;
  std::optional<std::string> instructions;
  std::optional<std::string> personality;
  std::optional<ChatPersona> persona;
  std::optional<bool> resonate;
  std::optional<bool> debug;
  std::optional<std::string> client;
  std::optional<LLMProvider> provider;
  std::optional<OrlanzaRequestOptions> orlanza;
  std::optional<bool> recap;
  std::optional<bool> recapReset;
  QuibRequest quib;

  void encode(platform::json::Encoder& out) const;
  static ChatCompletionRequest decode(const platform::json::Decoder& in);
};

}  // namespace quib
