#include "Quib/api/LibraryResponses.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <algorithm>
#include <charconv>

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;
using platform::time::Timestamp;

namespace {

// A decimal integer with an optional sign and nothing else, in 64 bits.
std::optional<std::int64_t> integerParameter(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

void InfiniteGroupEntry::encode(Encoder& out) const {
  out.object()
      .field("group", group)
      .field("score", score)
      .field("retrieval_count", retrievalCount)
      .field("average_sentiment", averageSentiment)
      .field("last_activity", lastActivity)
      .field("rank", rank);
}

InfiniteGroupEntry InfiniteGroupEntry::decode(const Decoder& in) {
  auto object = in.object();
  InfiniteGroupEntry entry;
  entry.group = object.required<Group>("group");
  entry.score = object.required<double>("score");
  entry.retrievalCount = object.required<std::int64_t>("retrieval_count");
  entry.averageSentiment = object.required<double>("average_sentiment");
  entry.lastActivity = object.optional<Timestamp>("last_activity");
  entry.rank = object.required<std::int64_t>("rank");
  return entry;
}

LeaderboardPaging LeaderboardPaging::from(std::optional<std::string_view> page,
                                          std::optional<std::string_view> pageSize) {
  LeaderboardPaging paging;
  paging.page = std::max<std::int64_t>(integerParameter(page).value_or(1), 1);
  paging.pageSize = std::clamp<std::int64_t>(integerParameter(pageSize).value_or(20), 1, 100);
  return paging;
}

std::optional<std::int64_t> LeaderboardPaging::offset() const noexcept {
  std::int64_t result = 0;
  if (page < 1 || __builtin_mul_overflow(page - 1, pageSize, &result)) return std::nullopt;
  return result;
}

InfiniteLeaderboardResponse InfiniteLeaderboardResponse::served(const std::vector<InfiniteGroupEntry>& ordered,
                                                                LeaderboardPaging paging) {
  InfiniteLeaderboardResponse response;
  response.total = static_cast<std::int64_t>(ordered.size());
  response.page = paging.page;
  response.pageSize = paging.pageSize;
  const auto offset = paging.offset();
  if (!offset || *offset >= response.total) return response;
  const auto end = std::min<std::int64_t>(response.total, *offset + paging.pageSize);
  for (std::int64_t position = *offset; position < end; ++position) {
    InfiniteGroupEntry entry = ordered[static_cast<std::size_t>(position)];
    const bool tied = !response.entries.empty() && response.entries.back().score == entry.score;
    entry.rank = tied ? response.entries.back().rank : position + 1;
    response.entries.push_back(std::move(entry));
  }
  return response;
}

void InfiniteLeaderboardResponse::encode(Encoder& out) const {
  out.object()
      .field("object", object)
      .field("entries", entries)
      .field("total", total)
      .field("page", page)
      .field("page_size", pageSize);
}

InfiniteLeaderboardResponse InfiniteLeaderboardResponse::decode(const Decoder& in) {
  auto keyed = in.object();
  InfiniteLeaderboardResponse response;
  response.object = keyed.required<std::string>("object");
  response.entries = keyed.required<std::vector<InfiniteGroupEntry>>("entries");
  response.total = keyed.required<std::int64_t>("total");
  response.page = keyed.required<std::int64_t>("page");
  response.pageSize = keyed.required<std::int64_t>("page_size");
  return response;
}

void DocumentListResponse::encode(Encoder& out) const {
  out.object().field("object", object).field("documents", documents).field("access", access);
}

DocumentListResponse DocumentListResponse::decode(const Decoder& in) {
  auto keyed = in.object();
  DocumentListResponse response;
  response.object = keyed.required<std::string>("object");
  response.documents = keyed.required<std::vector<Document>>("documents");
  response.access = keyed.required<std::map<std::string, Access>>("access");
  return response;
}

GroupListResponse GroupListResponse::page(std::vector<Group> groups, bool hasMore, const std::string& nextAfter) {
  GroupListResponse response;
  response.groups = std::move(groups);
  response.hasMore = hasMore;
  if (!nextAfter.empty()) response.nextAfterId = nextAfter;
  return response;
}

void GroupListResponse::encode(Encoder& out) const {
  out.object()
      .field("object", object)
      .field("groups", groups)
      .field("access", access)
      .field("has_more", hasMore)
      .field("next_after_id", nextAfterId);
}

GroupListResponse GroupListResponse::decode(const Decoder& in) {
  auto keyed = in.object();
  GroupListResponse response;
  response.object = keyed.required<std::string>("object");
  response.groups = keyed.required<std::vector<Group>>("groups");
  response.access = keyed.required<std::map<std::string, Access>>("access");
  response.hasMore = keyed.required<bool>("has_more");
  response.nextAfterId = keyed.optional<std::string>("next_after_id");
  return response;
}

void GroupsByDocumentsResponse::encode(Encoder& out) const {
  out.object()
      .field("object", object)
      .field("groups", groups)
      .field("document_groups", documentGroups)
      .field("access", access);
}

GroupsByDocumentsResponse GroupsByDocumentsResponse::decode(const Decoder& in) {
  auto keyed = in.object();
  GroupsByDocumentsResponse response;
  response.object = keyed.required<std::string>("object");
  response.groups = keyed.required<std::vector<Group>>("groups");
  response.documentGroups = keyed.required<std::map<std::string, std::string>>("document_groups");
  response.access = keyed.required<std::map<std::string, Access>>("access");
  return response;
}

}  // namespace quib
