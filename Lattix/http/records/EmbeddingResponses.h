// The answers about embeddings: the token counts, the batch route's answer
// and the single-document form.
//
// JSON, keys in the order written: UsageData "prompt_tokens",
// "total_tokens"; EmbeddingBatchResponse "object", "model", "usage",
// "success", "user" (when present); EmbeddingResponse "object", "model",
// "usage", "document" (when present), "user" (when present), "success".
// Reading requires every key but "document" and "user". Plain values.
#pragma once

#include "Lattix/records/Document.h"
#include "Lattix/records/DatabaseUpdate.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lattix {

struct UsageData {
  std::int64_t prompt_tokens = 0;
  std::int64_t total_tokens = 0;

  void encode(platform::json::Encoder& out) const;
  static UsageData decode(const platform::json::Decoder& in);
  friend bool operator==(const UsageData&, const UsageData&) = default;
};

struct EmbeddingBatchResponse {
  std::string object;
  std::string model;
  UsageData usage;
  bool success = false;
  std::optional<User> user;

  void encode(platform::json::Encoder& out) const;
  static EmbeddingBatchResponse decode(const platform::json::Decoder& in);
};

struct EmbeddingResponse {
  std::string object;
  std::string model;
  UsageData usage;
  std::optional<Document> document;
  std::optional<User> user;
  bool success = false;

  void encode(platform::json::Encoder& out) const;
  static EmbeddingResponse decode(const platform::json::Decoder& in);
};

}  // namespace lattix
