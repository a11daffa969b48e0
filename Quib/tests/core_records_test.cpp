#include "Quib/core/CoreRecords.h"
#include "Quib/core/QuibRegistry.h"
#include "platform/json/Json.h"
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quib {
namespace {

using platform::json::decode;
using platform::json::encode;

TEST(CoreRecords, DocumentWithoutCreationTimeGetsTheTimeOfReading) {
  const auto before = std::chrono::system_clock::now();
  auto document = decode<Document>(R"({"id":"d1","url":"lattix://n1","owner_id":"o"})");
  EXPECT_GE(document.createdAt, before - std::chrono::seconds(1));
  EXPECT_NE(encode(document).find("\"created_at\""), std::string::npos);
  EXPECT_THROW(decode<Document>(R"({"id":"d1","url":"not a url","owner_id":"o"})"), platform::json::DecodeError);
}

TEST(CoreRecords, PartitionDefaultsAndLowerCasesItsOwner) {
  auto partition = decode<Partition>(
      R"({"id":"p","document_id":"d","url":"lattix://n","embedding":[],"text":"t","owner_id":"MiXeD"})");
  EXPECT_EQ(partition.ownerId, "mixed");
  EXPECT_EQ(partition.mediaType, MediaType::text);
  EXPECT_EQ(encode(partition),
            R"({"id":"p","document_id":"d","url":"lattix:\/\/n","embedding":[],"media_type":"text","text":"t","owner_id":"mixed"})");

  const char* refused[] = {
      R"({"id":"p","document_id":"d","url":"lattix://n","text":"t","owner_id":"o"})",
      R"({"id":"p","document_id":"d","url":"lattix://n","embedding":[],"media_type":"video","text":"t","owner_id":"o"})",
  };
  for (const char* body : refused) EXPECT_THROW(decode<Partition>(body), platform::json::DecodeError) << body;
}

TEST(CoreRecords, AbsentOptionalsAreLeftOutAndArraysAlwaysWritten) {
  EXPECT_EQ(encode(decode<Group>(R"({"id":"g","label":"L","owner_id":"o"})")),
            R"({"id":"g","label":"L","owner_id":"o","documents":[]})");
  EXPECT_EQ(encode(decode<Group::Metadata>("{}")), R"({"tags":[]})");
  EXPECT_EQ(encode(decode<DocumentReference>(R"({"id":"d","partition_id":"p","owner_id":"o"})")),
            R"({"id":"d","partition_id":"p","owner_id":"o"})");
  auto group = decode<Group>(R"({"id":"g","label":"L","owner_id":"o","access":"restricted","total_earnings":1.5})");
  EXPECT_EQ(group.access, Access::restricted);
  EXPECT_THROW(decode<Group>(R"({"id":"g","label":"L","owner_id":"o","access":"Available"})"),
               platform::json::DecodeError);
}

TEST(CoreRecords, StatisticsNeedTheirMaps) {
  EXPECT_THROW(decode<DocumentStats>(
                   R"({"id":"d","total_earned":0,"retrieval_count":0,"sentiment_sum":0,"partition_retrieval_count":{}})"),
               platform::json::DecodeError);
  auto stats = decode<DocumentStats>(
      R"({"id":"d","total_earned":0,"retrieval_count":2,"sentiment_sum":0,"partition_retrieval_count":{"p":2},"partition_sentiments":{}})");
  EXPECT_EQ(stats.partitionRetrievalCount.at("p"), 2);
  // The same record survives a property-list round trip with its date.
  stats.lastRetrieved = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  auto back = platform::plist::decode<DocumentStats>(platform::plist::encode(stats));
  EXPECT_EQ(back.lastRetrieved, stats.lastRetrieved);
  EXPECT_EQ(back.partitionRetrievalCount, stats.partitionRetrievalCount);
}

TEST(CoreRecords, AccessComesOnlyFromItsExactRawStrings) {
  EXPECT_EQ(fromRawValue<Access>("restricted"), Access::restricted);
  EXPECT_EQ(fromRawValue<Access>("Available"), std::nullopt);
  EXPECT_EQ(fromRawValue<Access>(" unknown"), std::nullopt);
}

}  // namespace
}  // namespace quib
