// The body of the chat service's "/v1/embeddings" route, which files every
// input as one document in the caller's memory instead of returning
// vectors (EmbeddingRequest, EmbeddingInput), its acknowledgement
// (EmbeddingResponse with UsageData), and one vector of a hosted embedding
// call as the service keeps it in memory (EmbeddingData).
//
// Keys are written in the order below, absent optionals left out; on
// reading "inputs" and "quib" (and every member of the answers but "user")
// are required, optional members may be missing or null, unknown keys are
// ignored. No defaults are filled in while decoding; the per-input helpers
// give the route's reading of the parallel arrays, which need not be as
// long as "inputs". Decoding failures are platform::json::DecodeError.
// Plain values.
#pragma once

#include "Quib/core/CoreRecords.h"
#include "Quib/core/QuibRegistry.h"
#include "Quib/core/QuibRequest.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quib {

// One input: a JSON string (one text) or an array of strings (the texts of
// one document). Anything else fails as a type mismatch for
// "EmbeddingInput" ("Expected String or [String]"); a string never becomes
// an array of one.
class EmbeddingInput {
 public:
  static EmbeddingInput string(std::string text) { return EmbeddingInput(std::move(text)); }
  static EmbeddingInput array(std::vector<std::string> texts) { return EmbeddingInput(std::move(texts)); }

  bool isString() const noexcept { return std::holds_alternative<std::string>(value_); }
  // The texts in order (a string is a list of one).
  std::vector<std::string> texts() const;

  void encode(platform::json::Encoder& out) const;
  static EmbeddingInput decode(const platform::json::Decoder& in);
  friend bool operator==(const EmbeddingInput&, const EmbeddingInput&) = default;

 private:
  explicit EmbeddingInput(std::variant<std::string, std::vector<std::string>> value) : value_(std::move(value)) {}
  std::variant<std::string, std::vector<std::string>> value_;
};

// "inputs", "model", "encoding_format", "dimensions", "user", "batch_size",
// "sanitize", "update", "quib", "tags", "media_type", "metadata" (Base64 or
// null per input), "names".
struct EmbeddingRequest {
  std::vector<EmbeddingInput> inputs;
  std::optional<std::string> model;
  std::optional<std::string> encodingFormat;
  std::optional<std::int64_t> dimensions;
  std::optional<std::string> user;
  std::optional<std::int64_t> batchSize;
  std::optional<bool> sanitize;
  std::optional<QuibUpdate> update;
  QuibRequest quib;
  std::optional<std::vector<std::vector<std::string>>> tags;
  std::optional<MediaType> mediaType;
  std::optional<std::vector<std::optional<std::vector<std::byte>>>> metadata;
  std::optional<std::vector<std::string>> names;

  // Input `index`'s tags when "tags" has a non-empty entry for it; nothing
  // (generate them) for a missing or empty entry.
  std::optional<std::vector<std::string>> tagsFor(std::size_t index) const;
  // Input `index`'s name when "names" has a non-empty entry for it.
  std::optional<std::string> nameFor(std::size_t index) const;
  // Input `index`'s metadata when "metadata" has a non-null entry for it.
  std::optional<std::vector<std::byte>> metadataFor(std::size_t index) const;

  void encode(platform::json::Encoder& out) const;
  static EmbeddingRequest decode(const platform::json::Decoder& in);
};

// "prompt_tokens", "total_tokens".
struct UsageData {
  std::int64_t promptTokens = 0;
  std::int64_t totalTokens = 0;

  void encode(platform::json::Encoder& out) const;
  static UsageData decode(const platform::json::Decoder& in);
};

// "object" ("list"), "model" ("mistral-embed" on the route), "usage",
// "success" (no input was dropped), "user" (when present).
struct EmbeddingResponse {
  std::string object = "list";
  std::string model = "mistral-embed";
  UsageData usage;
  bool success = true;
  std::optional<User> user;

  void encode(platform::json::Encoder& out) const;
  static EmbeddingResponse decode(const platform::json::Decoder& in);
};

// One vector of a hosted embedding call, at the position the vendor gave
// it; never written.
struct EmbeddingData {
  std::string object = "embedding";
  std::vector<float> embedding;
  std::int64_t index = 0;
};

}  // namespace quib
