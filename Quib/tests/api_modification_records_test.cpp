#include "Quib/api/ModificationResponses.h"
#include "Quib/api/OdreyRecords.h"
#include "Quib/testing/DecodeFailure.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

using testing::answerJSON;
using testing::decodeFailure;
using testing::readBody;

TEST(ApiModificationRecords, AnswersAlwaysCarryTheUserAndLeaveAbsentMembersOut) {
  EXPECT_EQ(answerJSON(ModificationResponse{}), R"({"user":{"groups":[]}})");
  EXPECT_EQ(answerJSON(GroupRemoveResponse{}), R"({"document_ids":[],"user":{"groups":[]}})");
  EXPECT_EQ(answerJSON(GroupRemoveResponse{"g", {"d1", "d2"}, {}}),
            R"({"group_id":"g","document_ids":["d1","d2"],"user":{"groups":[]}})");
  EXPECT_EQ(answerJSON(GroupModificationResponse{"g", Access::restricted, "New", {}}),
            R"({"group_id":"g","access":"restricted","label":"New","user":{"groups":[]}})");
  EXPECT_EQ(answerJSON(GroupMetadataResponse{"g", std::nullopt, Group::Metadata{std::nullopt, {"t"}}, {}}),
            R"({"group_id":"g","metadata":{"tags":["t"]},"user":{"groups":[]}})");
}

TEST(ApiModificationRecords, ReadingChecksRequiredKeysAndAccessValues) {
  struct Case {
    std::string text;
    std::string outcome;
  };
  const Case cases[] = {
      {R"({"group_id":"g","user":{"groups":[]}})", "decoded"},
      {R"({"group_id":"g","access":"hidden","user":{"groups":[]}})",
       "The given data was not valid input: Cannot initialize Access from invalid String value hidden"},
      {R"({"group_id":"g"})", "Coding key `user` not found."},
      {R"({"user":{"groups":[]}})", "Coding key `group_id` not found."},
      {R"({"group_id":"g","user":{}})", "Coding key `groups` not found."},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeFailure<GroupModificationResponse>(c.text), c.outcome) << c.text;
  auto removed = readBody<GroupRemoveResponse>(R"({"document_ids":[],"user":{"groups":[]},"extra":1})");
  EXPECT_FALSE(removed.groupId);
}

TEST(ApiModificationRecords, OdreyRecordsCodeBothWays) {
  EXPECT_EQ(answerJSON(OdreyInterjectResponse{false, std::nullopt, std::nullopt, std::nullopt, 0.25f}),
            R"({"should_interject":false,"score":0.25})");
  EXPECT_EQ(answerJSON(OdreyBridgeResponse{"q", OdreybridgeType::contrast, "a", std::nullopt, 0.1f}),
            R"({"question":"q","bridge_type":"contrast","anchor_document_id_a":"a","overlap_score":0.1})");
  const std::string open =
      R"({"question":"q","anchor_document_id":"d","anchor_title":"t","confidence":0.7,"trigger":"scheduled"})";
  EXPECT_EQ(answerJSON(readBody<OdreyOpenResponse>(open)), open);
  EXPECT_EQ(answerJSON(readBody<OdreyProactiveResponse>(R"({"score":0.5,"available":true})")),
            R"({"available":true,"score":0.5})");
  for (const char* trigger : {"manual", "REQUESTED"}) {
    EXPECT_EQ(decodeFailure<OdreyOpenResponse>(
                  R"({"question":"q","anchor_document_id":"d","anchor_title":"t","confidence":0.7,"trigger":")" +
                  std::string(trigger) + "\"}"),
              "The given data was not valid input: Cannot initialize OdreyOpenTrigger from invalid String value " +
                  std::string(trigger));
  }
}

}  // namespace
}  // namespace quib
