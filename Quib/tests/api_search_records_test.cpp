#include "Quib/api/SearchRecords.h"
#include "Quib/testing/DecodeFailure.h"

#include <gtest/gtest.h>

#include <limits>

namespace quib {
namespace {

using testing::answerJSON;
using testing::decodeFailure;
using testing::readBody;

TEST(ApiSearchRecords, SearchPassageCountDefaultsAndClamps) {
  struct Case {
    std::string topK;
    std::int64_t passages;
  };
  const Case cases[] = {{"", 3}, {R"(,"top_k":null)", 3}, {R"(,"top_k":0)", 1}, {R"(,"top_k":-4)", 1},
                        {R"(,"top_k":7)", 7}, {R"(,"top_k":500)", 50}, {R"(,"top_k":-9223372036854775808)", 1}};
  for (const auto& c : cases) {
    auto request = readBody<SearchRequest>(R"({"query":"q","quib":{"owner_id":"o"})" + c.topK + "}");
    EXPECT_EQ(request.passageCount(), c.passages) << c.topK;
  }
}

TEST(ApiSearchRecords, SearchWritesTrainAlwaysAndLeavesAbsentMembersOut) {
  auto request = readBody<SearchRequest>(R"({"query":"q","quib":{"owner_id":"o"}})");
  EXPECT_FALSE(request.train);
  EXPECT_EQ(answerJSON(request), R"({"query":"q","train":false,"quib":{"owner_id":"o"}})");
  auto full = readBody<SearchRequest>(R"({"top_k":2,"quib":{"owner_id":"o"},"train":true,"query":"q","model":"m"})");
  EXPECT_EQ(answerJSON(full), R"({"model":"m","query":"q","train":true,"quib":{"owner_id":"o"},"top_k":2})");
}

TEST(ApiSearchRecords, RequestBodiesAreRefusedForTheirFirstFault) {
  EXPECT_EQ(decodeFailure<SearchRequest>(R"({"quib":{"owner_id":"o"}})"), "Coding key `query` not found.");
  EXPECT_EQ(decodeFailure<SearchRequest>(R"({"query":"q"})"), "Coding key `quib` not found.");
  EXPECT_EQ(decodeFailure<SearchRequest>(R"({"query":"q","quib":{"owner_id":"o"},"top_k":2.5})"),
            "The given data was not valid input: The number 2.5 does not fit in Int.");
  EXPECT_EQ(decodeFailure<SearchRequest>(R"([1])"),
            "Type mismatch for `` key, expected `Dictionary<String, Any>` type.");
  EXPECT_EQ(decodeFailure<SummarizeRequest>(R"({"quib":{"owner_id":"o"}})"), "Coding key `content` not found.");
  EXPECT_EQ(decodeFailure<SummarizeRequest>(R"({"content":"c","quib":{"owner":"o"}})"),
            "Coding key `owner_id` not found.");
  EXPECT_EQ(decodeFailure<InfiniteSearchRequest>(R"({"query":"q","limit":"5","quib":{"owner_id":"o"}})"),
            "Type mismatch for `limit` key, expected `Int` type.");
}

TEST(ApiSearchRecords, InfiniteSearchLimitIsPassedOnUnclamped) {
  EXPECT_EQ(readBody<InfiniteSearchRequest>(R"({"query":"q","quib":{"owner_id":"o"}})").groupLimit(), 20);
  EXPECT_EQ(readBody<InfiniteSearchRequest>(R"({"query":"q","limit":1000,"quib":{"owner_id":"o"}})").groupLimit(),
            1000);
  EXPECT_EQ(readBody<InfiniteSearchRequest>(R"({"query":"q","limit":-5,"quib":{"owner_id":"o"}})").groupLimit(), 0);
  auto summary = readBody<SummarizeRequest>(R"({"content":"text","quib":{"owner_id":"someone"}})");
  EXPECT_EQ(answerJSON(summary), R"({"content":"text","quib":{"owner_id":"someone"}})");
}

TEST(ApiSearchRecords, SearchAnswerWritesGraphAndContributionOnlyWhenPresent) {
  SearchResponse empty;
  EXPECT_EQ(answerJSON(empty), R"({"object":"list","texts":[],"references":[]})");

  SearchChatResult retrieved;
  retrieved.context = {"passage"};
  retrieved.references = {{"d", "p", "o", std::nullopt, std::nullopt}};
  retrieved.partitions.resize(1);
  EXPECT_EQ(answerJSON(SearchResponse::from(retrieved)),
            R"({"object":"list","texts":["passage"],"references":[{"id":"d","partition_id":"p","owner_id":"o"}]})");
  retrieved.trace = GraphTrace{{"e1"}, {}, 7};
  auto found = SearchResponse::from(retrieved);
  EXPECT_EQ(answerJSON(found),
            R"({"object":"list","texts":["passage"],"references":[{"id":"d","partition_id":"p","owner_id":"o"}],)"
            R"("graph":{"matched_entity_ids":["e1"],"expansion_edge_ids":[],"expanded_documents":7}})");
  EXPECT_EQ(answerJSON(readBody<SearchResponse>(answerJSON(found))), answerJSON(found));

  EXPECT_EQ(decodeFailure<SearchResponse>(R"({"texts":[],"references":[]})"), "Coding key `object` not found.");
  EXPECT_EQ(decodeFailure<SearchResponse>(
                R"({"object":"list","texts":[],"references":[],"graph":{"matched_entity_ids":[],"expansion_edge_ids":[]}})"),
            "Coding key `expanded_documents` not found.");
  EXPECT_EQ(readBody<SummarizeResponse>(R"({"result":"x","extra":1})").result, "x");
  EXPECT_EQ(answerJSON(SummarizeResponse{}), R"({"result":""})");
}

TEST(ApiSearchRecords, GroupSearchAnswerCountsItsGroups) {
  auto answer = InfiniteSearchResponse::of({Group{"g1", "L", "o", {}, Access::available, std::nullopt, std::nullopt},
                                            Group{"g2", "M", "o", {}, std::nullopt, 2.5, Group::Metadata{"d", {"t"}}}});
  EXPECT_EQ(answer.total, 2);
  EXPECT_EQ(answerJSON(answer),
            R"({"object":"list","groups":[{"id":"g1","label":"L","owner_id":"o","documents":[],"access":"available"},)"
            R"({"id":"g2","label":"M","owner_id":"o","documents":[],"total_earnings":2.5,)"
            R"("metadata":{"description":"d","tags":["t"]}}],"total":2})");
}

}  // namespace
}  // namespace quib
