// The bodies of the chat service's search routes: passage search in the
// caller's memory ("/v1/search"), the summary tool ("/v1/tools/summarize")
// and the search of public groups ("/v1/infinite/search"), each request
// with its answer.
//
// Keys are written in the order below, absent optionals left out (never
// null); on reading, optional members may be missing or null, every other
// member is required, unknown keys are ignored. SearchRequest reads a
// missing "train" as false and always writes it. No record fills in any
// other default: `passageCount` and `groupLimit` give the routes' ones.
// Decoding failures are platform::json::DecodeError. Plain values.
#pragma once

#include "Quib/varo/VaroRecords.h"
#include "Quib/core/CoreRecords.h"
#include "Quib/core/QuibRequest.h"
#include "Quib/core/Retrieval.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib {

// "model", "query", "train", "quib", "top_k".
struct SearchRequest {
  std::optional<std::string> model;
  std::string query;
  bool train = false;
  QuibRequest quib;
  std::optional<std::int64_t> topK;

  // How many passages the search route asks for: 3 without "top_k",
  // otherwise "top_k" clamped to 1...50.
  std::int64_t passageCount() const noexcept;

  void encode(platform::json::Encoder& out) const;
  static SearchRequest decode(const platform::json::Decoder& in);
};

// "content", "quib".
struct SummarizeRequest {
  std::string content;
  QuibRequest quib;

  void encode(platform::json::Encoder& out) const;
  static SummarizeRequest decode(const platform::json::Decoder& in);
};

// "query", "limit", "quib".
struct InfiniteSearchRequest {
  std::string query;
  std::optional<std::int64_t> limit;
  QuibRequest quib;

  // How many groups the route asks for: "limit", or 20 without it; not
  // capped, but a negative limit asks for none.
  std::int64_t groupLimit() const noexcept;

  void encode(platform::json::Encoder& out) const;
  static InfiniteSearchRequest decode(const platform::json::Decoder& in);
};

// "matched_entity_ids", "expansion_edge_ids", "expanded_documents": how the
// memory nodes' knowledge graph widened a search.
struct SearchResponseGraph {
  std::vector<std::string> matchedEntityIds;
  std::vector<std::string> expansionEdgeIds;
  std::int64_t expandedDocuments = 0;

  static SearchResponseGraph from(const GraphTrace& trace);

  void encode(platform::json::Encoder& out) const;
  static SearchResponseGraph decode(const platform::json::Decoder& in);
  friend bool operator==(const SearchResponseGraph&, const SearchResponseGraph&) = default;
};

// "object" ("list"), "texts", "references" (parallel to "texts"),
// "contribution", "graph". "object" is required on reading too.
struct SearchResponse {
  std::string object = "list";
  std::vector<std::string> texts;
  std::vector<DocumentReference> references;
  std::optional<Varo::Contribution> contribution;
  std::optional<SearchResponseGraph> graph;

  // The answer for a retrieval: its texts and references as they came, and
  // its graph trace when the memory nodes sent one.
  static SearchResponse from(const SearchChatResult& result);

  void encode(platform::json::Encoder& out) const;
  static SearchResponse decode(const platform::json::Decoder& in);
};

// "result": the model's answer text, "" when it gave none.
struct SummarizeResponse {
  std::string result;

  void encode(platform::json::Encoder& out) const;
  static SummarizeResponse decode(const platform::json::Decoder& in);
};

// "object" ("list"), "groups", "total" (the number of "groups").
struct InfiniteSearchResponse {
  std::string object = "list";
  std::vector<Group> groups;
  std::int64_t total = 0;

  // The answer for the groups the search returned, counted.
  static InfiniteSearchResponse of(std::vector<Group> groups);

  void encode(platform::json::Encoder& out) const;
  static InfiniteSearchResponse decode(const platform::json::Decoder& in);
};

}  // namespace quib
