#include "Lattix/http/records/RequestRecords.h"

#include "Lattix/index/MediaTypeCodec.h"
#include "platform/json/Json.h"

namespace lattix {

std::vector<std::string> EmbeddingInput::texts() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return {*text};
  return std::get<std::vector<std::string>>(value_);
}

std::vector<std::string_view> EmbeddingInput::textViews() const {
  if (const auto* text = std::get_if<std::string>(&value_)) return {*text};
  const auto& texts = std::get<std::vector<std::string>>(value_);
  return {texts.begin(), texts.end()};
}

void EmbeddingInput::encode(platform::json::Encoder& out) const {
  if (const auto* text = std::get_if<std::string>(&value_)) {
    out.string(*text);
  } else {
    out.encode(std::get<std::vector<std::string>>(value_));
  }
}

EmbeddingInput EmbeddingInput::decode(const platform::json::Decoder& in) {
  if (in.isString()) return string(in.string());
  if (in.isArray()) {
    try {
      return array(in.decode<std::vector<std::string>>());
    } catch (const platform::json::DecodeError&) {
      // An element that is no string: reported below as neither form.
    }
  }
  in.failTypeMismatch("EmbeddingInput");
}

void GraphEntityInput::encode(platform::json::Encoder& out) const {
  out.object().field("name", name).field("kind", kind);
}

GraphEntityInput GraphEntityInput::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("name"), object.optional<std::string>("kind")};
}

void GraphRelationInput::encode(platform::json::Encoder& out) const {
  out.object().field("subject", subject).field("predicate", predicate).field("object", object);
}

GraphRelationInput GraphRelationInput::decode(const platform::json::Decoder& in) {
  auto fields = in.object();
  return {fields.required<std::string>("subject"), fields.required<std::string>("predicate"),
          fields.required<std::string>("object")};
}

void EmbeddingBatchRequest::encode(platform::json::Encoder& out) const {
  out.object()
      .field("inputs", inputs)
      .field("model", model)
      .field("encoding_format", encodingFormat)
      .field("dimensions", dimensions)
      .field("user", user)
      .field("batch_size", batchSize)
      .field("sanitize", sanitize)
      .field("update", update)
      .field("lattix", lattix)
      .field("entities", entities)
      .field("relationships", relationships)
      .field("tags", tags)
      .field("media_type", mediaType)
      .field("metadata", metadata)
      .field("names", names);
}

EmbeddingBatchRequest EmbeddingBatchRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  EmbeddingBatchRequest request;
  request.inputs = object.required<std::vector<EmbeddingInput>>("inputs");
  request.model = object.optional<std::string>("model");
  request.encodingFormat = object.optional<std::string>("encoding_format");
  request.dimensions = object.optional<std::int64_t>("dimensions");
  request.user = object.optional<std::string>("user");
  request.batchSize = object.optional<std::int64_t>("batch_size");
  request.sanitize = object.optional<bool>("sanitize");
  request.update = object.optional<DatabaseUpdate>("update");
  request.lattix = object.required<DatabaseRequest>("lattix");
  request.entities = object.optional<std::vector<std::vector<GraphEntityInput>>>("entities");
  request.relationships = object.optional<std::vector<std::vector<GraphRelationInput>>>("relationships");
  request.tags = object.optional<std::vector<std::vector<std::string>>>("tags");
  request.mediaType = object.optional<MediaType>("media_type");
  request.metadata = object.optional<std::vector<std::optional<std::vector<std::byte>>>>("metadata");
  request.names = object.optional<std::vector<std::optional<std::string>>>("names");
  return request;
}

void GraphRequest::encode(platform::json::Encoder& out) const {
  out.object()
      .field("lattix", lattix)
      .field("entity", entity)
      .field("query", query)
      .field("kinds", kinds)
      .field("hops", hops)
      .field("limit", limit)
      .field("include_documents", includeDocuments);
}

GraphRequest GraphRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  GraphRequest request;
  request.lattix = object.required<DatabaseRequest>("lattix");
  request.entity = object.optional<std::string>("entity");
  request.query = object.optional<std::string>("query");
  request.kinds = object.optional<std::vector<std::string>>("kinds");
  request.hops = object.optional<std::int64_t>("hops");
  request.limit = object.optional<std::int64_t>("limit");
  request.includeDocuments = object.optional<bool>("include_documents");
  return request;
}

void SearchRequest::encode(platform::json::Encoder& out) const {
  out.object().field("model", model).field("query", query).field("train", train).field("expand", expand).field(
      "lattix", lattix);
}

SearchRequest SearchRequest::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  SearchRequest request;
  request.model = object.optional<std::string>("model");
  request.query = object.required<std::string>("query");
  request.train = object.optional<bool>("train").value_or(false);
  request.expand = object.optional<bool>("expand").value_or(true);
  request.lattix = object.required<DatabaseRequest>("lattix");
  return request;
}

}  // namespace lattix
