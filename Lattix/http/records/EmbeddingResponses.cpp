#include "Lattix/http/records/EmbeddingResponses.h"

#include "platform/json/Json.h"

namespace lattix {

void UsageData::encode(platform::json::Encoder& out) const {
  out.object().field("prompt_tokens", prompt_tokens).field("total_tokens", total_tokens);
}

UsageData UsageData::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::int64_t>("prompt_tokens"), object.required<std::int64_t>("total_tokens")};
}

void EmbeddingBatchResponse::encode(platform::json::Encoder& out) const {
  out.object().field("object", object).field("model", model).field("usage", usage).field("success", success).field(
      "user", user);
}

EmbeddingBatchResponse EmbeddingBatchResponse::decode(const platform::json::Decoder& in) {
  auto fields = in.object();
  return {fields.required<std::string>("object"), fields.required<std::string>("model"),
          fields.required<UsageData>("usage"), fields.required<bool>("success"), fields.optional<User>("user")};
}

void EmbeddingResponse::encode(platform::json::Encoder& out) const {
  out.object()
      .field("object", object)
      .field("model", model)
      .field("usage", usage)
      .field("document", document)
      .field("user", user)
      .field("success", success);
}

EmbeddingResponse EmbeddingResponse::decode(const platform::json::Decoder& in) {
  auto fields = in.object();
  return {fields.required<std::string>("object"), fields.required<std::string>("model"),
          fields.required<UsageData>("usage"),    fields.optional<Document>("document"),
          fields.optional<User>("user"),          fields.required<bool>("success")};
}

}  // namespace lattix
