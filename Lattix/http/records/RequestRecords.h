// The JSON bodies that clients send to the memory service's batch, graph and
// search routes. Plain values: a route decodes its body into one, reads its
// fields and applies its own defaults (SearchRequest alone fills two while
// decoding: "train" false and "expand" true when missing or null).
//
// Common rules: keys are matched exactly; unknown keys are ignored; an
// optional key that is missing or null is absent; a required key holding
// null is an error. Decoding fails with platform::json::DecodeError naming
// the first bad key in declaration order ("Coding key `x` not found.",
// "Value not found for `a.0.x` key.", "Type mismatch for `a.0` key, expected
// `T` type.", "The given data was not valid input: ..."). Every record
// writes back the same keys, absent optionals left out.
#pragma once

#include "Lattix/index/MediaType.h"
#include "Lattix/records/DatabaseRequest.h"
#include "Lattix/records/DatabaseUpdate.h"
#include "platform/json/CodecFwd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lattix {

// One input document: a single text or a list of texts. Reading tries a
// string, then an array of strings; anything else is a type mismatch on
// "EmbeddingInput". Writing gives back the shape that was read.
class EmbeddingInput {
 public:
  static EmbeddingInput string(std::string text) { return EmbeddingInput(std::move(text)); }
  static EmbeddingInput array(std::vector<std::string> texts) { return EmbeddingInput(std::move(texts)); }

  bool isString() const noexcept { return std::holds_alternative<std::string>(value_); }
  // The texts in order (a single string is a list of one).
  std::vector<std::string> texts() const;
  // The same, as views into this input.
  std::vector<std::string_view> textViews() const;

  void encode(platform::json::Encoder& out) const;
  static EmbeddingInput decode(const platform::json::Decoder& in);
  friend bool operator==(const EmbeddingInput&, const EmbeddingInput&) = default;

 private:
  explicit EmbeddingInput(std::variant<std::string, std::vector<std::string>> value) : value_(std::move(value)) {}
  std::variant<std::string, std::vector<std::string>> value_;
};

// "name" (required), "kind".
struct GraphEntityInput {
  std::string name;
  std::optional<std::string> kind;

  void encode(platform::json::Encoder& out) const;
  static GraphEntityInput decode(const platform::json::Decoder& in);
  friend bool operator==(const GraphEntityInput&, const GraphEntityInput&) = default;
};

// "subject", "predicate", "object", all required.
struct GraphRelationInput {
  std::string subject;
  std::string predicate;
  std::string object;

  void encode(platform::json::Encoder& out) const;
  static GraphRelationInput decode(const platform::json::Decoder& in);
  friend bool operator==(const GraphRelationInput&, const GraphRelationInput&) = default;
};

// Keys: "inputs" (required), "model", "encoding_format", "dimensions",
// "user", "batch_size", "sanitize", "update", "lattix" (required),
// "entities", "relationships", "tags", "media_type" (strictly "text",
// "image" or "code"), "metadata" (Base64 or null per input), "names".
// The per-input arrays are indexed by input position; a shorter array
// leaves the later inputs without an entry.
struct EmbeddingBatchRequest {
  std::vector<EmbeddingInput> inputs;
  std::optional<std::string> model;
  std::optional<std::string> encodingFormat;
  std::optional<std::int64_t> dimensions;
  std::optional<std::string> user;
  std::optional<std::int64_t> batchSize;
  std::optional<bool> sanitize;
  std::optional<DatabaseUpdate> update;
  DatabaseRequest lattix;
  std::optional<std::vector<std::vector<GraphEntityInput>>> entities;
  std::optional<std::vector<std::vector<GraphRelationInput>>> relationships;
  std::optional<std::vector<std::vector<std::string>>> tags;
  std::optional<MediaType> mediaType;
  std::optional<std::vector<std::optional<std::vector<std::byte>>>> metadata;
  std::optional<std::vector<std::optional<std::string>>> names;

  void encode(platform::json::Encoder& out) const;
  static EmbeddingBatchRequest decode(const platform::json::Decoder& in);
};

// Keys: "lattix" (required), "entity", "query", "kinds", "hops", "limit",
// "include_documents".
struct GraphRequest {
  DatabaseRequest lattix;
  std::optional<std::string> entity;
  std::optional<std::string> query;
  std::optional<std::vector<std::string>> kinds;
  std::optional<std::int64_t> hops;
  std::optional<std::int64_t> limit;
  std::optional<bool> includeDocuments;

  void encode(platform::json::Encoder& out) const;
  static GraphRequest decode(const platform::json::Decoder& in);
};

// Keys: "model", "query" (required), "train", "expand", "lattix"
// (required).
struct SearchRequest {
  std::optional<std::string> model;
  std::string query;
  bool train = false;
  bool expand = true;
  DatabaseRequest lattix;

  void encode(platform::json::Encoder& out) const;
  static SearchRequest decode(const platform::json::Decoder& in);
};

}  // namespace lattix
