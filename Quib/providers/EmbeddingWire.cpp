#include "Quib/providers/EmbeddingWire.h"

#include "platform/json/Decoder.h"

namespace quib::Requests::Embedding {

void Get::Result::EmbeddingData::encode(platform::json::Encoder& out) const {
  out.object().field("object", object).field("embedding", embedding).field("index", index);
}

Get::Result::EmbeddingData Get::Result::EmbeddingData::decode(const platform::json::Decoder& in) {
  auto keyed = in.object();
  return {keyed.required<std::string>("object"), keyed.required<std::vector<float>>("embedding"),
          keyed.required<std::int64_t>("index")};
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
  auto keyed = in.object();
  return {keyed.optional<double>("prompt_audio_seconds"),
          keyed.required<std::int64_t>("prompt_tokens"),
          keyed.required<std::int64_t>("total_tokens"),
          keyed.required<std::int64_t>("completion_tokens"),
          keyed.optional<std::int64_t>("request_count"),
          keyed.optional<std::map<std::string, std::int64_t>>("prompt_token_details")};
}

void Get::Result::encode(platform::json::Encoder& out) const {
  out.object().field("id", id).field("object", object).field("data", data).field("model", model).field("usage", usage);
}

Get::Result Get::Result::decode(const platform::json::Decoder& in) {
  auto keyed = in.object();
  return {keyed.optional<std::string>("id"), keyed.required<std::string>("object"),
          keyed.required<std::vector<EmbeddingData>>("data"), keyed.required<std::string>("model"),
          keyed.required<Usage>("usage")};
}

void Get::encode(platform::json::Encoder& out) const {
  out.object().field("input", input).field("model", model).field("encoding_format", encodingFormat);
}

}  // namespace quib::Requests::Embedding
