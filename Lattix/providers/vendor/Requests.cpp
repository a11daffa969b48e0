#include "Lattix/providers/vendor/Requests.h"

#include "platform/json/Json.h"

namespace lattix::Requests {

namespace Embedding {

void Get::Result::EmbeddingData::encode(platform::json::Encoder& out) const {
  out.object().field("object", object).field("embedding", embedding).field("index", index);
}

Get::Result::EmbeddingData Get::Result::EmbeddingData::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("object"), object.required<std::vector<float>>("embedding"),
          object.required<std::int64_t>("index")};
}

void Get::Result::Usage::encode(platform::json::Encoder& out) const {
  out.object()
      .field("prompt_audio_seconds", promptAudioSeconds)
      .field("prompt_tokens", promptTokens)
      .field("total_tokens", totalTokens)
      .field("completion_tokens", completionTokens)
      .field("request_count", requestCount)
      .field("prompt_token_details", promptTokenDetails);
}

Get::Result::Usage Get::Result::Usage::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.optional<double>("prompt_audio_seconds"),
          object.required<std::int64_t>("prompt_tokens"),
          object.required<std::int64_t>("total_tokens"),
          object.required<std::int64_t>("completion_tokens"),
          object.optional<std::int64_t>("request_count"),
          object.optional<std::map<std::string, std::int64_t>>("prompt_token_details")};
}

void Get::Result::encode(platform::json::Encoder& out) const {
  out.object().field("id", id).field("object", object).field("data", data).field("model", model).field("usage", usage);
}

Get::Result Get::Result::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.optional<std::string>("id"), object.required<std::string>("object"),
          object.required<std::vector<EmbeddingData>>("data"), object.required<std::string>("model"),
          object.required<Usage>("usage")};
}

void Get::encode(platform::json::Encoder& out) const {
  out.object().field("input", input).field("model", model).field("encoding_format", encodingFormat);
}

Get Get::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::vector<std::string>>("input"), object.required<std::string>("model"),
          object.required<std::string>("encoding_format")};
}

}  // namespace Embedding

namespace Chat {

void Get::Message::encode(platform::json::Encoder& out) const {
  out.object().field("role", role).field("content", content);
}

Get::Message Get::Message::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("role"), object.required<std::string>("content")};
}

void Get::Result::Choice::encode(platform::json::Encoder& out) const { out.object().field("message", message); }

Get::Result::Choice Get::Result::Choice::decode(const platform::json::Decoder& in) {
  return {in.object().required<Message>("message")};
}

void Get::Result::Usage::encode(platform::json::Encoder& out) const {
  out.object()
      .field("prompt_tokens", promptTokens)
      .field("completion_tokens", completionTokens)
      .field("total_tokens", totalTokens);
}

Get::Result::Usage Get::Result::Usage::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.optional<std::int64_t>("prompt_tokens"), object.optional<std::int64_t>("completion_tokens"),
          object.optional<std::int64_t>("total_tokens")};
}

void Get::Result::encode(platform::json::Encoder& out) const {
  out.object().field("choices", choices).field("usage", usage);
}

Get::Result Get::Result::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::vector<Choice>>("choices"), object.optional<Usage>("usage")};
}

void Get::encode(platform::json::Encoder& out) const {
  out.object()
      .field("model", model)
      .field("messages", messages)
      .field("max_tokens", maxTokens)
      .field("temperature", temperature);
}

Get Get::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("model"), object.required<std::vector<Message>>("messages"),
          object.optional<std::int64_t>("max_tokens"), object.optional<double>("temperature")};
}

}  // namespace Chat

}  // namespace lattix::Requests
