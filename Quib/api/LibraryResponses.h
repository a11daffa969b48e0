// The answers of the chat service's library routes: the lists of documents
// and groups of an owner, the groups that hold given documents, the public
// group search's leaderboard (one page of ranked groups), and the paging
// of that leaderboard.
//
// Every list answer begins with "object" ("list"). Keys are written in the
// order below, absent optionals left out (never null); on reading every key
// but the optional ones is required and unknown keys are ignored. Dates are
// written by the response encoder (ISO 8601). Plain values.
#pragma once

#include "Quib/core/Access.h"
#include "Quib/core/CoreRecords.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

// "group", "score", "retrieval_count", "average_sentiment",
// "last_activity" (when the group was ever active), "rank".
struct InfiniteGroupEntry {
  Group group;
  double score = 0;
  std::int64_t retrievalCount = 0;
  double averageSentiment = 0.5;
  std::optional<platform::time::Timestamp> lastActivity;
  std::int64_t rank = 0;

  void encode(platform::json::Encoder& out) const;
  static InfiniteGroupEntry decode(const platform::json::Decoder& in);
};

// Which page of the leaderboard is served, from the query parameters
// "page" (a decimal integer with an optional sign; absent, empty or not a
// number: 1) and "page_size" (absent or not a number: 20). The page is at
// least 1; the page size is cut to 1...100.
struct LeaderboardPaging {
  std::int64_t page = 1;
  std::int64_t pageSize = 20;

  static LeaderboardPaging from(std::optional<std::string_view> page, std::optional<std::string_view> pageSize);
  // The position of the page's first entry, (page - 1) x page size, or
  // nothing when it does not fit in 64 bits (a page past any leaderboard).
  std::optional<std::int64_t> offset() const noexcept;
};

// "object", "entries", "total", "page", "page_size".
struct InfiniteLeaderboardResponse {
  std::string object = "list";
  std::vector<InfiniteGroupEntry> entries;
  std::int64_t total = 0;
  std::int64_t page = 1;
  std::int64_t pageSize = 20;

  // The page `paging` of the whole leaderboard `ordered` (highest score
  // first): its entries ranked offset + k + 1, an entry whose score equals
  // that of the entry before it on the page taking that entry's rank; no
  // entries for a page past the end; "total" counts every entry of
  // `ordered`.
  static InfiniteLeaderboardResponse served(const std::vector<InfiniteGroupEntry>& ordered, LeaderboardPaging paging);

  void encode(platform::json::Encoder& out) const;
  static InfiniteLeaderboardResponse decode(const platform::json::Decoder& in);
};

// "object", "documents", "access".
struct DocumentListResponse {
  std::string object = "list";
  std::vector<Document> documents;
  std::map<std::string, Access> access;

  void encode(platform::json::Encoder& out) const;
  static DocumentListResponse decode(const platform::json::Decoder& in);
};

// "object", "groups", "access", "has_more", "next_after_id" (when the
// cursor of the next page is not empty).
struct GroupListResponse {
  std::string object = "list";
  std::vector<Group> groups;
  std::map<std::string, Access> access;
  bool hasMore = false;
  std::optional<std::string> nextAfterId;

  // One page of the library: an empty cursor leaves "next_after_id" out.
  static GroupListResponse page(std::vector<Group> groups, bool hasMore, const std::string& nextAfter);

  void encode(platform::json::Encoder& out) const;
  static GroupListResponse decode(const platform::json::Decoder& in);
};

// "object", "groups", "document_groups" (document id to the id of the last
// returned group that holds it), "access".
struct GroupsByDocumentsResponse {
  std::string object = "list";
  std::vector<Group> groups;
  std::map<std::string, std::string> documentGroups;
  std::map<std::string, Access> access;

  void encode(platform::json::Encoder& out) const;
  static GroupsByDocumentsResponse decode(const platform::json::Decoder& in);
};

}  // namespace quib
