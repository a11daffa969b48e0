// The records the memory service exchanges with the hosted model vendor:
// embeddings ("/v1/embeddings") and chat completions ("/v1/chat/completions").
//
// Each request record names its path and its time-out and has a `Result`,
// the reply as the vendor client decodes it. Absent optional members are left
// out when a record is written; vendor members that no record names are
// ignored when a reply is read. Plain values.
#pragma once

#include "platform/json/CodecFwd.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::Requests {

namespace Embedding {

// Embeds `input`, one vector per text.
struct Get {
  static constexpr std::string_view path = "/v1/embeddings";
  static constexpr std::chrono::milliseconds timeout = std::chrono::seconds(10);

  struct Result {
    struct EmbeddingData {
      std::string object;
      std::vector<float> embedding;
      std::int64_t index = 0;  // the text's position in the request's input

      void encode(platform::json::Encoder& out) const;
      static EmbeddingData decode(const platform::json::Decoder& in);
      friend bool operator==(const EmbeddingData&, const EmbeddingData&) = default;
    };

    struct Usage {
      std::optional<double> promptAudioSeconds;
      std::int64_t promptTokens = 0;
      std::int64_t totalTokens = 0;
      std::int64_t completionTokens = 0;
      std::optional<std::int64_t> requestCount;
      std::optional<std::map<std::string, std::int64_t>> promptTokenDetails;

      void encode(platform::json::Encoder& out) const;
      static Usage decode(const platform::json::Decoder& in);
      friend bool operator==(const Usage&, const Usage&) = default;
    };

    std::optional<std::string> id;
    std::string object;
    std::vector<EmbeddingData> data;
    std::string model;
    Usage usage;

    void encode(platform::json::Encoder& out) const;
    static Result decode(const platform::json::Decoder& in);
    friend bool operator==(const Result&, const Result&) = default;
  };

  std::vector<std::string> input;
  std::string model;
  std::string encodingFormat;  // "encoding_format"

  void encode(platform::json::Encoder& out) const;
  static Get decode(const platform::json::Decoder& in);
  friend bool operator==(const Get&, const Get&) = default;
};

}  // namespace Embedding

namespace Chat {

// One chat completion, never streamed and without tools.
struct Get {
  static constexpr std::string_view path = "/v1/chat/completions";
  static constexpr std::chrono::milliseconds timeout = std::chrono::seconds(60);

  // A message in either direction; its content is plain text.
  struct Message {
    std::string role;
    std::string content;

    void encode(platform::json::Encoder& out) const;
    static Message decode(const platform::json::Decoder& in);
    friend bool operator==(const Message&, const Message&) = default;
  };

  struct Result {
    struct Choice {
      Message message;

      void encode(platform::json::Encoder& out) const;
      static Choice decode(const platform::json::Decoder& in);
      friend bool operator==(const Choice&, const Choice&) = default;
    };

    struct Usage {
      std::optional<std::int64_t> promptTokens;
      std::optional<std::int64_t> completionTokens;
      std::optional<std::int64_t> totalTokens;

      void encode(platform::json::Encoder& out) const;
      static Usage decode(const platform::json::Decoder& in);
      friend bool operator==(const Usage&, const Usage&) = default;
    };

    std::vector<Choice> choices;
    std::optional<Usage> usage;

    void encode(platform::json::Encoder& out) const;
    static Result decode(const platform::json::Decoder& in);
    friend bool operator==(const Result&, const Result&) = default;
  };

  std::string model;
  std::vector<Message> messages;
  std::optional<std::int64_t> maxTokens;  // "max_tokens"
  std::optional<double> temperature;

  void encode(platform::json::Encoder& out) const;
  static Get decode(const platform::json::Decoder& in);
  friend bool operator==(const Get&, const Get&) = default;
};

}  // namespace Chat

}  // namespace lattix::Requests
