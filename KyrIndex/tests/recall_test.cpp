// Recall through the index instance against a scripted Lattix: the search
// it sends and the hits it makes of the answer.
#include "KyrIndex/testing/IndexHarness.h"

#include "platform/json/Errors.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using testing::IndexHarness;
using testing::TripNote;

std::string recordOf(const KyrApp& app, const TripNote& note) {
  return note.document(app, std::chrono::system_clock::now()).record.canonicalJSON();
}

class RecallTest : public ::testing::Test {
 protected:
  void answerWith(const std::vector<lattix::v1::LattixPartitionResult>& results, bool withTrace = false) {
    lattix::v1::LattixSearchResponse response;
    for (const auto& result : results) *response.add_results() = result;
    if (withTrace) {
      response.mutable_trace()->add_matched_entity_names("Lisbon");
      response.mutable_trace()->set_expanded_document_count(2);
    }
    stack.lattix->searchAnswer = response;
  }

  static lattix::v1::LattixPartitionResult result(const std::string& partition, const std::string& metadata) {
    lattix::v1::LattixPartitionResult made;
    made.set_document_id("doc-" + partition);
    made.set_partition_id(partition);
    made.set_text("text of " + partition);
    made.set_score(0.25f);
    made.set_metadata(metadata);
    return made;
  }

  lattix::v1::LattixSearchRequest lastSearch() const { return stack.lattix->calls().back().search; }

  IndexHarness stack;
};

TEST_F(RecallTest, TheSearchAsksForWhatTheFormNeeds) {
  const auto nalo = stack.joined(KyrOwner("local-nalo"));
  struct Case {
    const char* what;
    std::function<void()> recall;
    std::int32_t topK;
    bool aggregate;
    std::vector<std::string> groups;
  };
  const std::vector<Case> cases = {
      {"no kinds, top 0", [&] { nalo->recall("q", std::nullopt, std::nullopt, 0); }, 1, true, {}},
      {"kinds, top 10", [&] { nalo->recall("q", std::vector<std::string>{}, std::vector{KyrRecord::Kind::note()}, 10); },
       30, false, {}},
      {"typed, top 30", [&] { nalo->recall<TripNote>("q", std::vector<std::string>{"travel", "work"}, 30); }, 64, false,
       {"nalo-travel", "nalo-work"}},
      {"typed, top 0", [&] { nalo->recall<TripNote>("q", std::nullopt, 0); }, 1, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.recall();
    const auto sent = lastSearch();
    EXPECT_EQ(sent.owner_id(), "local-nalo");
    EXPECT_EQ(sent.query_text(), "q");
    EXPECT_EQ(sent.scope(), "personal");
    EXPECT_EQ(sent.top_k(), c.topK);
    EXPECT_EQ(sent.aggregate(), c.aggregate);
    EXPECT_EQ(std::vector<std::string>(sent.group_ids().begin(), sent.group_ids().end()), c.groups);
    EXPECT_TRUE(sent.include_metadata());
    EXPECT_TRUE(sent.lane().empty());
    EXPECT_EQ(sent.query_embedding_size(), 0);
  }
}

TEST_F(RecallTest, HitsCarryTheirRecordsAndTheGraphTrace) {
  const auto nalo = stack.joined();
  auto pictured = result("p1", recordOf(KyrApp::nalo(), TripNote("a", "sea")));
  pictured.set_name("Beach");
  pictured.set_group_id("nalo-travel");
  pictured.set_url("file:///pics/beach.jpg#xywh=pixel:10,20,30,40");
  answerWith({pictured, result("p2", "not a record"), result("p3", "")}, true);
  const KyrRecall found = nalo->recall("sea", std::nullopt, std::nullopt, 5);
  ASSERT_EQ(found.hits.size(), 3u);
  EXPECT_EQ(found.hits[0].id(), "p1");
  EXPECT_EQ(found.hits[0].name, "Beach");
  EXPECT_EQ(found.hits[0].groupID, "nalo-travel");
  EXPECT_FLOAT_EQ(found.hits[0].distance, 0.25f);
  ASSERT_TRUE(found.hits[0].record);
  EXPECT_EQ(found.hits[0].record->id, "a");
  const auto region = found.hits[0].region();
  ASSERT_TRUE(region);
  EXPECT_EQ((std::array{region->x, region->y, region->width, region->height}), (std::array<std::int64_t, 4>{10, 20, 30, 40}));
  for (const auto& bare : {found.hits[1], found.hits[2]}) {
    EXPECT_FALSE(bare.record);
    EXPECT_FALSE(bare.name);
    EXPECT_FALSE(bare.groupID);
    EXPECT_FALSE(bare.url);
    EXPECT_FALSE(bare.region());
  }
  EXPECT_EQ(found.trace, (KyrRecall::Trace{{"Lisbon"}, 2}));

  answerWith({});
  EXPECT_EQ(nalo->recall("sea", std::nullopt, std::nullopt, 5).trace, KyrRecall::Trace{});
}

TEST_F(RecallTest, FilteredAndTypedRecallKeepTheAppsOwnValues) {
  const auto nalo = stack.joined();
  std::vector<lattix::v1::LattixPartitionResult> results;
  for (int i = 0; i < 15; ++i) {
    results.push_back(result("other-" + std::to_string(i), recordOf(KyrApp::ormick(), TripNote("o", "theirs"))));
  }
  for (int i = 0; i < 5; ++i) {
    results.push_back(result("own-" + std::to_string(i), recordOf(KyrApp::nalo(), TripNote(std::to_string(i), "ours"))));
  }
  answerWith(results, true);

  const auto matches = nalo->recall<TripNote>("q", std::nullopt, 3);
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[0].value, TripNote("0", "ours"));
  EXPECT_EQ(matches[2].hit.partitionID, "own-2");

  // Kinds filter records of any app; an empty list keeps no hit but the trace.
  const KyrRecall notes = nalo->recall("q", std::nullopt, std::vector{KyrRecord::Kind::note()}, 4);
  ASSERT_EQ(notes.hits.size(), 4u);
  EXPECT_EQ(notes.hits[0].partitionID, "other-0");
  const KyrRecall none = nalo->recall("q", std::nullopt, std::vector<KyrRecord::Kind>{}, 4);
  EXPECT_TRUE(none.hits.empty());
  EXPECT_EQ(none.trace, (KyrRecall::Trace{{"Lisbon"}, 2}));

  // A record of the app and kind whose payload is not a note fails the recall.
  KyrRecord broken = TripNote("x", "y").envelope(KyrApp::nalo(), std::chrono::system_clock::now());
  broken.payload = KyrJSONValue(KyrJSONValue::Object{{"id", 7}});
  answerWith({result("bad", broken.canonicalJSON())});
  EXPECT_THROW(nalo->recall<TripNote>("q", std::nullopt, 3), platform::json::DecodeError);
}

}  // namespace
}  // namespace kyr
