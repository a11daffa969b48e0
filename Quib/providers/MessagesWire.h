// The Messages wire of the Tinker endpoint as the chat service writes and
// reads it: the request with its messages, tools and tool choice; the answer
// as typed content blocks with stop reason and usage; and one event of a
// streamed answer.
//
// Optional members are left out when absent and read a missing key and a
// null alike as absent; required members fail the whole record with the
// decoder's error. Keys not listed are ignored. Plain values; safe to share
// between threads.
#pragma once

#include "Quib/providers/JSONValue.h"
#include "platform/json/Encoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib::Requests::Messages {

struct Create {
  struct Message {
    std::string role{};
    std::string content{};
    void encode(platform::json::Encoder& out) const;
    static Message decode(const platform::json::Decoder& in);
  };

  struct Tool {
    std::string name{};
    std::optional<std::string> description{};
    JSONValue inputSchema{};
    void encode(platform::json::Encoder& out) const;
    static Tool decode(const platform::json::Decoder& in);
  };

  // "auto" (any offered tool) or "tool" with the `name` of the one to call.
  struct ToolChoice {
    std::string type{};
    std::optional<std::string> name{};
    void encode(platform::json::Encoder& out) const;
    static ToolChoice decode(const platform::json::Decoder& in);
  };

  struct Usage {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    void encode(platform::json::Encoder& out) const;
    static Usage decode(const platform::json::Decoder& in);
  };

  // One typed block of an answer; which members it carries depends on type.
  struct ContentBlock {
    std::string type{};
    std::optional<std::string> text{};
    std::optional<std::string> thinking{};
    std::optional<std::string> id{};
    std::optional<std::string> name{};
    std::optional<JSONValue> input{};
    void encode(platform::json::Encoder& out) const;
    static ContentBlock decode(const platform::json::Decoder& in);
  };

  struct Result {
    std::string id{};
    std::string model{};
    std::string role{};
    std::vector<ContentBlock> content{};
    std::optional<std::string> stopReason{};
    Usage usage{};

    // The texts of the "text" blocks, in order, joined with nothing.
    std::string text() const;
    // The first "tool_use" block, and all of them in order.
    std::optional<ContentBlock> toolUse() const;
    std::vector<ContentBlock> toolUses() const;

    void encode(platform::json::Encoder& out) const;
    static Result decode(const platform::json::Decoder& in);
  };

  static constexpr std::string_view path = "v1/messages";
  static constexpr std::string_view method = "POST";

  std::string model{};
  std::optional<std::string> system{};
  std::vector<Message> messages{};
  std::int64_t maxTokens = 0;
  std::optional<double> temperature{};
  std::optional<double> topP{};
  std::optional<bool> stream{};
  std::optional<std::vector<std::string>> stopSequences{};
  std::optional<std::vector<Tool>> tools{};
  std::optional<ToolChoice> toolChoice{};

  void encode(platform::json::Encoder& out) const;
};

// One event of a streamed answer, read from one event payload. Any "type"
// text is accepted.
struct StreamEvent {
  struct Delta {
    std::optional<std::string> type{};
    std::optional<std::string> text{};
    std::optional<std::string> partialJson{};
    std::optional<std::string> stopReason{};
    static Delta decode(const platform::json::Decoder& in);
  };

  struct MessageStart {
    std::optional<std::string> id{};
    std::optional<std::string> model{};
    std::optional<Create::Usage> usage{};
    static MessageStart decode(const platform::json::Decoder& in);
  };

  std::string type{};
  std::optional<Delta> delta{};
  std::optional<Create::Usage> usage{};
  std::optional<MessageStart> message{};

  static StreamEvent decode(const platform::json::Decoder& in);
};

}  // namespace quib::Requests::Messages
