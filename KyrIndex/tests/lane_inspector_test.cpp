// The lane inspector against a scripted Lattix.
#include "KyrIndex/KyrLaneInspector.h"
#include "KyrIndex/testing/IndexHarness.h"

#include "Tunk/wire/RpcError.h"

#include <gtest/gtest.h>

namespace kyr {
namespace {

using testing::ScriptedLattixWire;
using testing::TripNote;

TEST(LaneInspectorTest, ListsTheOwnersGroupsAndChecksASampleOfDocuments) {
  ScriptedLattixWire lattix;
  lattix::v1::LattixLibraryResponse library;
  const auto group = [&](const std::string& id, const std::string& owner, int documents) {
    auto* made = library.add_groups();
    made->set_id(id);
    made->set_label("label " + id);
    made->set_owner_id(owner);
    for (int i = 0; i < documents; ++i) made->add_documents();
  };
  group("b", "local-nalo", 3);
  group("a", "", 0);
  group("z", "someone-else", 1);
  group("c", "local-nalo", 1);
  lattix.libraryAnswer = library;

  const std::string record =
      TripNote("x1", "sea").document(KyrApp::nalo(), std::chrono::system_clock::now()).record.canonicalJSON();
  lattix::v1::LattixExportCorpusResponse corpus;
  const auto document = [&](const std::string& id, const std::string& metadata) {
    auto* made = corpus.add_documents();
    made->set_id(id);
    made->set_metadata(metadata);
  };
  document("nalo/note/x1", record);
  document("nalo/note/x2", record);
  document("plain", "");
  corpus.set_has_more(true);
  lattix.exportAnswer = corpus;

  const auto inspection = KyrLaneInspector::inspect(KyrOwner("local-nalo"), lattix, -5);
  EXPECT_EQ(inspection.groups, (std::vector<KyrLaneInspection::Group>{
                                   {"a", "label a", 0}, {"b", "label b", 3}, {"c", "label c", 1}}));
  EXPECT_EQ(inspection.sample, (std::vector<KyrLaneInspection::Sample>{
                                   {"nalo/note/x1", true, KyrApp::nalo(), "note", true},
                                   {"nalo/note/x2", true, KyrApp::nalo(), "note", false},
                                   {"plain", false, std::nullopt, std::nullopt, false}}));
  EXPECT_FALSE(inspection.sampledAll);
  const auto calls = lattix.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].library.owner_id(), "local-nalo");
  EXPECT_EQ(calls[0].library.limit(), 0);
  EXPECT_EQ(calls[1].exportCorpus.limit(), 1);
  EXPECT_FALSE(calls[1].exportCorpus.include_embeddings());
}

TEST(LaneInspectorTest, AFailedListingAsksNothingMore) {
  ScriptedLattixWire lattix;
  lattix.fail("library", grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no"));
  EXPECT_THROW(KyrLaneInspector::inspect(KyrOwner("o"), lattix, 10), tunk::wire::RpcError);
  EXPECT_EQ(lattix.operations(), std::vector<std::string>{"library"});
}

}  // namespace
}  // namespace kyr
