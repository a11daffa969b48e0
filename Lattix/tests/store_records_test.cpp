#include "Lattix/records/Document.h"
#include "Lattix/records/DocumentReference.h"
#include "Lattix/records/DocumentStats.h"
#include "Lattix/records/Group.h"
#include "Lattix/records/DatabaseRequest.h"
#include "Lattix/records/DatabaseUpdate.h"
#include "platform/json/Json.h"
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

using platform::json::DecodeError;

platform::json::WriteOptions httpWrite() {
  platform::json::WriteOptions options;
  options.dates = platform::json::DateStrategy::iso8601;
  options.escapeSlashes = false;
  return options;
}
platform::json::ReadOptions httpRead() {
  platform::json::ReadOptions options;
  options.dates = platform::json::DateStrategy::iso8601;
  return options;
}

TEST(StoreRecords, DocumentLeavesOutAnAbsentNameAndRequiresDateAndLane) {
  Document document{"d1", "file:///data/documents/2c/d1", "Owner", std::nullopt,
                    *platform::time::parseISO8601("2026-01-31T09:15:00Z"), kyr::LaneID("Nalo")};
  EXPECT_EQ(platform::json::encode(document, httpWrite()),
            R"({"id":"d1","url":"file:///data/documents/2c/d1","owner_id":"Owner","created_at":"2026-01-31T09:15:00Z","lane_id":"nalo"})");

  const auto back = platform::plist::decode<Document>(platform::plist::encode(document));
  EXPECT_EQ(back.ownerId, "Owner");
  EXPECT_EQ(back.createdAt, document.createdAt);
  EXPECT_EQ(back.laneId, kyr::LaneID("nalo"));

  for (const char* body : {R"({"id":"d","url":"u","owner_id":"o","lane_id":""})",
                           R"({"id":"d","url":"u","owner_id":"o","created_at":"2026-01-31T09:15:00Z"})"}) {
    EXPECT_THROW(platform::json::decode<Document>(body, httpRead()), DecodeError) << body;
  }
}

TEST(StoreRecords, GroupFillsMissingListsAndAlwaysWritesThem) {
  const auto group = platform::json::decode<Group>(
      R"({"id":"g","label":"L","owner_id":"O","metadata":{"description":"d"}})", httpRead());
  EXPECT_TRUE(group.documents.empty());
  ASSERT_TRUE(group.metadata);
  EXPECT_TRUE(group.metadata->tags.empty());
  EXPECT_EQ(platform::json::encode(group, httpWrite()),
            R"({"id":"g","label":"L","owner_id":"O","documents":[],"metadata":{"description":"d","tags":[]}})");

  Group withAccess = group;
  withAccess.access = Access::available;
  withAccess.totalEarnings = 1.5;
  const auto back = platform::plist::decode<Group>(platform::plist::encode(withAccess));
  EXPECT_EQ(back.access, Access::available);
  EXPECT_EQ(back.totalEarnings, 1.5);
  EXPECT_THROW(platform::json::decode<Group>(R"({"id":"g","label":"L","owner_id":"O","access":"open"})"),
               DecodeError);
}

TEST(StoreRecords, StatisticsWriteEmptyMapsAndRequireThem) {
  const auto stats = DocumentStats::empty("d");
  EXPECT_EQ(platform::json::encode(stats),
            R"({"id":"d","total_earned":0,"retrieval_count":0,"sentiment_sum":0,"partition_retrieval_count":{},"partition_sentiments":{}})");
  EXPECT_THROW(platform::json::decode<DocumentStats>(
                   R"({"id":"d","total_earned":0,"retrieval_count":0,"sentiment_sum":0,"partition_sentiments":{}})"),
               DecodeError);
  auto full = stats;
  full.partitionSentiments["p"] = {3, 0.5, platform::time::Timestamp(platform::time::referenceDate)};
  full.partitionRetrievalCount["p"] = 3;
  const auto back = platform::plist::decode<DocumentStats>(platform::plist::encode(full));
  EXPECT_EQ(back.partitionSentiments.at("p").retrievalCount, 3);
  EXPECT_EQ(back.partitionRetrievalCount.at("p"), 3);
}

TEST(StoreRecords, ReferenceWithoutNodeWritesOnlyItsThreeKeys) {
  EXPECT_EQ(platform::json::encode(DocumentReference{"d", "p", "o", std::nullopt, std::nullopt}),
            R"({"id":"d","partition_id":"p","owner_id":"o"})");
}

TEST(StoreRequests, DecodesLenientMediaTypesAndStrictScopes) {
  const auto bare = platform::json::decode<DatabaseRequest>(R"({"owner_id":"Ann"})");
  EXPECT_EQ(bare.ownerId, "Ann");
  EXPECT_FALSE(bare.group || bare.groups || bare.entities || bare.tags || bare.aggregate || bare.scope ||
               bare.requestID || bare.mediaType || bare.topK);
  EXPECT_TRUE(bare.lane.isUnscoped());
  EXPECT_EQ(platform::json::encode(bare), R"({"owner_id":"Ann"})");

  const std::vector<std::pair<const char*, MediaType>> media = {
      {"image", MediaType::image}, {"code", MediaType::code}, {"text", MediaType::text},
      {"", MediaType::text},       {"video", MediaType::text}};
  for (const auto& [raw, type] : media) {
    const auto request = platform::json::decode<DatabaseRequest>(
        std::string(R"({"owner_id":"a","media_type":")") + raw + R"("})");
    EXPECT_EQ(request.mediaType, type) << raw;
  }

  for (const char* body : {R"({"owner_id":"a","scope":"Global"})", R"({"owner_id":"a","scope":"team"})",
                           R"({})", R"({"owner_id":5})", R"({"owner_id":"a","top_k":"3"})"}) {
    EXPECT_THROW(platform::json::decode<DatabaseRequest>(body), DecodeError) << body;
  }
}

TEST(StoreRequests, DerivedCopiesChangeOneThing) {
  auto request = platform::json::decode<DatabaseRequest>(
      R"({"owner_id":"MixedCase","entities":["e"],"tags":["t"],"aggregate":true,"scope":"personal","request_id":"r","media_type":"code","top_k":4})");
  EXPECT_EQ(request.withRequestID("x").ownerId, "mixedcase");
  EXPECT_EQ(request.withRequestID("x").requestID, "x");
  EXPECT_EQ(request.scoped(kyr::LaneID("a")).ownerId, "MixedCase");
  EXPECT_EQ(request.replacingGroup(std::nullopt).ownerId, "MixedCase");
  EXPECT_EQ(request.replacingOwner("NEW").ownerId, "NEW");

  const auto scoped = request.scoped(kyr::LaneID("a"));
  const auto back = platform::json::decode<DatabaseRequest>(platform::json::encode(scoped));
  EXPECT_EQ(platform::json::encode(back), platform::json::encode(request));
  EXPECT_TRUE(back.lane.isUnscoped());
}

TEST(StoreRequests, UpdateAndUserCoding) {
  const auto update = platform::json::decode<DatabaseUpdate>(R"({"document_id": "a", "operation": "remove"})");
  EXPECT_EQ(update, (DatabaseUpdate{"a", DatabaseUpdate::Operation::remove}));
  EXPECT_EQ(platform::json::encode(update), R"({"document_id":"a","operation":"remove"})");
  for (const char* body : {R"({"documentId":"a","operation":"remove"})", R"({"document_id":"a","operation":"Remove"})",
                           R"({"document_id":"a","operation":"delete"})", R"({"document_id":"a"})"}) {
    EXPECT_THROW(platform::json::decode<DatabaseUpdate>(body), DecodeError) << body;
  }
  EXPECT_EQ(platform::json::encode(User{}), R"({"groups":[]})");
  EXPECT_THROW(platform::json::decode<User>("{}"), DecodeError);
}

}  // namespace
}  // namespace lattix
