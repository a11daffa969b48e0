#include "Quib/api/EmbeddingRecords.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"
#include "platform/json/Errors.h"

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

std::vector<std::string> EmbeddingInput::texts() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return {*text};
  return std::get<std::vector<std::string>>(value_);
}

void EmbeddingInput::encode(Encoder& out) const {
  if (const auto* text = std::get_if<std::string>(&value_)) {
    out.string(*text);
  } else {
    out.encode(std::get<std::vector<std::string>>(value_));
  }
}

EmbeddingInput EmbeddingInput::decode(const Decoder& in) {
  if (in.isString()) return string(in.string());
  if (in.isArray()) {
    try {
      return array(in.decode<std::vector<std::string>>());
    } catch (const platform::json::DecodeError&) {
      // Reported as the input's shape below.
    }
  }
  in.failTypeMismatch("EmbeddingInput");
}

std::optional<std::vector<std::string>> EmbeddingRequest::tagsFor(std::size_t index) const {
  if (!tags || index >= tags->size() || (*tags)[index].empty()) return std::nullopt;
  return (*tags)[index];
}

std::optional<std::string> EmbeddingRequest::nameFor(std::size_t index) const {
  if (!names || index >= names->size() || (*names)[index].empty()) return std::nullopt;
  return (*names)[index];
}

std::optional<std::vector<std::byte>> EmbeddingRequest::metadataFor(std::size_t index) const {
  if (!metadata || index >= metadata->size()) return std::nullopt;
  return (*metadata)[index];
}

void EmbeddingRequest::encode(Encoder& out) const {
  out.object()
      .field("inputs", inputs)
      .field("model", model)
      .field("encoding_format", encodingFormat)
      .field("dimensions", dimensions)
      .field("user", user)
      .field("batch_size", batchSize)
      .field("sanitize", sanitize)
      .field("update", update)
      .field("quib", quib)
      .field("tags", tags)
      .field("media_type", mediaType)
      .field("metadata", metadata)
      .field("names", names);
}

EmbeddingRequest EmbeddingRequest::decode(const Decoder& in) {
  auto object = in.object();
  EmbeddingRequest request;
  request.inputs = object.required<std::vector<EmbeddingInput>>("inputs");
  request.model = object.optional<std::string>("model");
  request.encodingFormat = object.optional<std::string>("encoding_format");
  request.dimensions = object.optional<std::int64_t>("dimensions");
  request.user = object.optional<std::string>("user");
  request.batchSize = object.optional<std::int64_t>("batch_size");
  request.sanitize = object.optional<bool>("sanitize");
  request.update = object.optional<QuibUpdate>("update");
  request.quib = object.required<QuibRequest>("quib");
  request.tags = object.optional<std::vector<std::vector<std::string>>>("tags");
  request.mediaType = object.optional<MediaType>("media_type");
  request.metadata = object.optional<std::vector<std::optional<std::vector<std::byte>>>>("metadata");
  request.names = object.optional<std::vector<std::string>>("names");
  return request;
}

void UsageData::encode(Encoder& out) const {
  out.object().field("prompt_tokens", promptTokens).field("total_tokens", totalTokens);
}

UsageData UsageData::decode(const Decoder& in) {
  auto object = in.object();
  UsageData usage;
  usage.promptTokens = object.required<std::int64_t>("prompt_tokens");
  usage.totalTokens = object.required<std::int64_t>("total_tokens");
  return usage;
}

void EmbeddingResponse::encode(Encoder& out) const {
  out.object()
      .field("object", object)
      .field("model", model)
      .field("usage", usage)
      .field("success", success)
      .field("user", user);
}

EmbeddingResponse EmbeddingResponse::decode(const Decoder& in) {
  auto keyed = in.object();
  EmbeddingResponse response;
  response.object = keyed.required<std::string>("object");
  response.model = keyed.required<std::string>("model");
  response.usage = keyed.required<UsageData>("usage");
  response.success = keyed.required<bool>("success");
  response.user = keyed.optional<User>("user");
  return response;
}

}  // namespace quib
