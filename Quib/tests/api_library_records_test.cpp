#include "Quib/api/LibraryRequests.h"
#include "Quib/api/LibraryResponses.h"
#include "Quib/testing/DecodeFailure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace quib {
namespace {

using testing::answerJSON;
using testing::decodeFailure;
using testing::readBody;

constexpr std::string_view scope = R"("quib":{"owner_id":"o"})";

std::string body(std::string_view members) {
  return "{" + std::string(scope) + (members.empty() ? "" : ",") + std::string(members) + "}";
}

TEST(ApiLibraryRecords, ListBodiesNeedOnlyTheScope) {
  EXPECT_EQ(answerJSON(readBody<DocumentListRequest>(body(""))), body(""));
  auto list = readBody<GroupListRequest>(body(R"("limit":null,"after_id":null)"));
  EXPECT_FALSE(list.limit);
  EXPECT_EQ(list.cursor(), "");
  EXPECT_EQ(answerJSON(list), body(""));
  auto paged = readBody<GroupListRequest>(body(R"("after_id":"g2","limit":10)"));
  EXPECT_EQ(answerJSON(paged), body(R"("limit":10,"after_id":"g2")"));
  EXPECT_EQ(paged.cursor(), "g2");
}

TEST(ApiLibraryRecords, ChangeBodiesAreRefusedForTheirFirstFault) {
  struct Case {
    std::string text;
    std::string outcome;
  };
  const Case byDocuments[] = {{body(R"("document_ids":[])"), "decoded"},
                              {body(""), "Coding key `document_ids` not found."}};
  for (const auto& c : byDocuments) EXPECT_EQ(decodeFailure<GroupsByDocumentsRequest>(c.text), c.outcome) << c.text;

  const Case modifications[] = {
      {body(R"("group_id":"g","access":"restricted")"), "decoded"},
      {body(R"("group_id":"g")"), "Coding key `access` not found."},
      {body(R"("group_id":"g","access":"public")"),
       "The given data was not valid input: Cannot initialize Access from invalid String value public"},
      {body(R"("group_id":"g","access":"Available")"),
       "The given data was not valid input: Cannot initialize Access from invalid String value Available"},
      {R"({"group_id":"g","access":"unknown"})", "Coding key `quib` not found."},
  };
  for (const auto& c : modifications) EXPECT_EQ(decodeFailure<GroupModificationRequest>(c.text), c.outcome) << c.text;

  EXPECT_EQ(decodeFailure<GroupMetadataRequest>(body(R"("group_id":"g")")), "Coding key `metadata` not found.");
  auto metadata = readBody<GroupMetadataRequest>(body(R"("group_id":"g","metadata":{})"));
  EXPECT_FALSE(metadata.metadata.description);
  EXPECT_TRUE(metadata.metadata.tags.empty());
  EXPECT_EQ(answerJSON(metadata), R"({"group_id":"g","metadata":{"tags":[]},)" + std::string(scope) + "}");

  EXPECT_EQ(decodeFailure<GroupRemoveRequest>(body("")), "Coding key `group_id` not found.");
  EXPECT_EQ(decodeFailure<ModificationRequest>(body("")), "Coding key `update` not found.");
  auto change = readBody<ModificationRequest>(
      body(R"("document_access":null,"group_access":"unknown","update":{"document_id":"d","operation":"access"})"));
  EXPECT_FALSE(change.documentAccess);
  EXPECT_EQ(change.update.operation, QuibUpdate::Operation::access);
  EXPECT_EQ(answerJSON(change),
            R"({"group_access":"unknown","update":{"document_id":"d","operation":"access"},)" + std::string(scope) + "}");
}

TEST(ApiLibraryRecords, LeaderboardPagingReadsItsParameters) {
  struct Case {
    std::optional<std::string_view> page;
    std::optional<std::string_view> pageSize;
    std::int64_t servedPage;
    std::int64_t servedSize;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1, 20}, {"0", "0", 1, 1},        {"-3", "-5", 1, 1},
      {"", "500", 1, 100},                 {"two", "x", 1, 20},      {"+2", "7", 2, 7},
      {"2.5", "1e2", 1, 20},               {"+-2", "+", 1, 20},      {"99999999999999999999", "10", 1, 10},
      {"9223372036854775807", "100", std::numeric_limits<std::int64_t>::max(), 100},
  };
  for (const auto& c : cases) {
    auto paging = LeaderboardPaging::from(c.page, c.pageSize);
    EXPECT_EQ(paging.page, c.servedPage) << c.page.value_or("(absent)");
    EXPECT_EQ(paging.pageSize, c.servedSize) << c.pageSize.value_or("(absent)");
  }
}

InfiniteGroupEntry entry(std::string id, double score) {
  InfiniteGroupEntry ranked;
  ranked.group = Group{std::move(id), "L", "o", {}, Access::available, std::nullopt, std::nullopt};
  ranked.score = score;
  return ranked;
}

TEST(ApiLibraryRecords, LeaderboardPagesRankTiesAndStayInBounds) {
  const std::vector<InfiniteGroupEntry> ordered{entry("a", 0.9), entry("b", 0.5), entry("c", 0.5), entry("d", 0.2),
                                                entry("e", 0.2)};
  struct Case {
    std::int64_t page;
    std::int64_t pageSize;
    std::vector<std::int64_t> ranks;
  };
  const Case cases[] = {
      {1, 20, {1, 2, 2, 4, 4}},
      {1, 2, {1, 2}},
      {2, 2, {3, 4}},
      {3, 2, {5}},  // a page starts afresh even when tied with the page before
      {4, 2, {}},
      {std::numeric_limits<std::int64_t>::max(), 100, {}},
  };
  for (const auto& c : cases) {
    auto served = InfiniteLeaderboardResponse::served(ordered, {c.page, c.pageSize});
    std::vector<std::int64_t> ranks;
    for (const auto& e : served.entries) ranks.push_back(e.rank);
    EXPECT_EQ(ranks, c.ranks) << c.page << "x" << c.pageSize;
    EXPECT_EQ(served.total, 5);
    EXPECT_EQ(served.page, c.page);
  }

  auto first = InfiniteLeaderboardResponse::served({entry("a", 1)}, {});
  first.entries[0].retrievalCount = 3;
  first.entries[0].averageSentiment = 0.75;
  first.entries[0].lastActivity = std::chrono::system_clock::time_point(std::chrono::seconds(1740830400));
  EXPECT_EQ(answerJSON(first),
            R"({"object":"list","entries":[{"group":{"id":"a","label":"L","owner_id":"o","documents":[],)"
            R"("access":"available"},"score":1,"retrieval_count":3,"average_sentiment":0.75,)"
            R"("last_activity":"2025-03-01T12:00:00Z","rank":1}],"total":1,"page":1,"page_size":20})");
  first.entries[0].lastActivity.reset();
  EXPECT_EQ(answerJSON(first).find("last_activity"), std::string::npos);
  EXPECT_EQ(answerJSON(readBody<InfiniteLeaderboardResponse>(answerJSON(first))), answerJSON(first));
}

TEST(ApiLibraryRecords, ListAnswersWriteTheirCursorOnlyWhenThereIsOne) {
  EXPECT_EQ(answerJSON(GroupListResponse::page({}, false, "")),
            R"({"object":"list","groups":[],"access":{},"has_more":false})");
  EXPECT_EQ(answerJSON(GroupListResponse::page({}, true, "g9")),
            R"({"object":"list","groups":[],"access":{},"has_more":true,"next_after_id":"g9"})");
  EXPECT_EQ(decodeFailure<GroupListResponse>(R"({"object":"list","groups":[],"access":{}})"),
            "Coding key `has_more` not found.");

  DocumentListResponse documents;
  documents.documents = {Document{"d", "lattix://n", "o", std::chrono::system_clock::time_point(std::chrono::seconds(0))}};
  documents.access = {{"d", Access::restricted}};
  EXPECT_EQ(answerJSON(documents),
            R"({"object":"list","documents":[{"id":"d","url":"lattix:\/\/n","owner_id":"o",)"
            R"("created_at":"1970-01-01T00:00:00Z"}],"access":{"d":"restricted"}})");
  EXPECT_EQ(answerJSON(readBody<DocumentListResponse>(answerJSON(documents))), answerJSON(documents));

  GroupsByDocumentsResponse byDocuments;
  byDocuments.documentGroups = {{"d1", "g2"}};
  EXPECT_EQ(answerJSON(byDocuments),
            R"({"object":"list","groups":[],"document_groups":{"d1":"g2"},"access":{}})");
  EXPECT_EQ(decodeFailure<GroupsByDocumentsResponse>(R"({"object":"list","groups":[],"access":{}})"),
            "Coding key `document_groups` not found.");
}

}  // namespace
}  // namespace quib
