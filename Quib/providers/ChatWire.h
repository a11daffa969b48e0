// The chat-completions wire of the Mistral API as the chat service writes
// and reads it: the request with its messages and tools, the answer with its
// choices, tool calls and usage, and the reader of a message content that
// arrives as text or as typed parts.
//
// Optional members are left out when absent and read a missing key and a
// null alike as absent; required members fail the whole record with the
// decoder's error. Keys not listed are ignored. The message and tool records
// are also the service's common form of a chat message and a tool. Plain
// values; safe to share between threads.
#pragma once

#include "Quib/providers/JSONValue.h"
#include "platform/json/Encoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib::Requests::Chat {

// A message content as the vendor sends it: JSON null (neither text),
// text, or a list of typed parts whose "text" parts make the answer text and
// whose "thinking" parts make the thinking text. Read only.
struct MistralContent {
  struct Part {
    struct Inner {
      std::optional<std::string> text{};
      static Inner decode(const platform::json::Decoder& in);
    };
    std::string type{};
    std::optional<std::string> text{};
    std::optional<std::vector<Inner>> thinking{};
    static Part decode(const platform::json::Decoder& in);
  };

  std::optional<std::string> text{};
  std::optional<std::string> thinking{};

  static MistralContent decode(const platform::json::Decoder& in);
};

struct Get {
  struct ToolCall {
    struct Function {
      std::string name{};
      // The arguments as JSON text. Read from text as it is, from any other
      // JSON value as its compact text, and as "{}" when absent.
      std::string arguments{};
      void encode(platform::json::Encoder& out) const;
      static Function decode(const platform::json::Decoder& in);
    };
    std::optional<std::string> id{};
    std::optional<std::string> type{};
    std::optional<Function> function{};
    void encode(platform::json::Encoder& out) const;
    static ToolCall decode(const platform::json::Decoder& in);
  };

  struct Message {
    std::string role{};
    std::optional<std::vector<ToolCall>> toolCalls{};
    // The answer text of the content; a missing or null content reads as
    // "", the thinking text is dropped.
    std::string content{};
    void encode(platform::json::Encoder& out) const;
    static Message decode(const platform::json::Decoder& in);
  };

  struct Tool {
    struct Function {
      std::string name{};
      std::optional<std::string> description{};
      std::optional<JSONValue> parameters{};
      void encode(platform::json::Encoder& out) const;
      static Function decode(const platform::json::Decoder& in);
    };
    std::string type = "function";
    Function function{};
    void encode(platform::json::Encoder& out) const;
    static Tool decode(const platform::json::Decoder& in);
  };

  struct Usage {
    std::int64_t promptTokens = 0;
    std::int64_t completionTokens = 0;
    std::int64_t totalTokens = 0;
    // "Prompt Tokens: 12\nCompletion Tokens: 34\nTotal Tokens: 46"
    std::string description() const;
    void encode(platform::json::Encoder& out) const;
    static Usage decode(const platform::json::Decoder& in);
  };

  struct Choice {
    std::int64_t index = 0;
    Message message{};
    std::string finishReason{};
    void encode(platform::json::Encoder& out) const;
    static Choice decode(const platform::json::Decoder& in);
  };

  struct Result {
    std::string id{};
    std::string object{};
    std::int64_t created = 0;
    std::string model{};
    std::vector<Choice> choices{};
    Usage usage{};
    void encode(platform::json::Encoder& out) const;
    static Result decode(const platform::json::Decoder& in);
  };

  static constexpr std::string_view path = "v1/chat/completions";
  static constexpr std::string_view method = "POST";

  std::string model{};
  std::vector<Message> messages{};
  std::optional<std::int64_t> maxTokens{};
  std::optional<double> temperature{};
  std::optional<double> topP{};
  std::optional<bool> stream{};
  std::optional<std::vector<std::string>> stop{};
  std::optional<std::vector<Tool>> tools{};
  std::optional<std::string> reasoningEffort{};

  void encode(platform::json::Encoder& out) const;
};

}  // namespace quib::Requests::Chat
