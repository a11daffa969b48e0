// Remembering and forgetting through the index instance, against a
// scripted Lattix: what is sent, in which order, and what comes back.
#include "KyrIndex/testing/IndexHarness.h"

#include "Tunk/wire/RpcError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace kyr {
namespace {

using namespace std::chrono_literals;
using testing::IndexHarness;
using testing::TripNote;

class MemoryTest : public ::testing::Test {
 protected:
  IndexHarness stack;
};

TEST_F(MemoryTest, AFilingIsReadBackBeforeSupersededRecordsGo) {
  const auto nalo = stack.joined(KyrOwner("local-nalo"));
  const std::int64_t indexed = nalo->remember(
      {TripNote("a", "first sea"), TripNote("b", "mountains", "old-b"), TripNote("c", "self", "c"),
       TripNote("a", "second sea")});
  EXPECT_EQ(indexed, 4);
  const auto calls = stack.lattix->calls();
  ASSERT_EQ(stack.lattix->operations(), (std::vector<std::string>{"index", "documents", "remove"}));
  EXPECT_EQ(calls[0].index.owner_id(), "local-nalo");
  EXPECT_EQ(calls[0].index.group_id(), "nalo-travel");
  // Read back sorted, each id once; the later "a" is the one expected.
  EXPECT_EQ(std::vector<std::string>(calls[1].documents.document_ids().begin(), calls[1].documents.document_ids().end()),
            (std::vector<std::string>{"nalo/note/a", "nalo/note/b", "nalo/note/c"}));
  EXPECT_FALSE(calls[1].documents.include_embeddings());
  // Only the note that replaces another, different one removes it.
  EXPECT_EQ(std::vector<std::string>(calls[2].remove.document_ids().begin(), calls[2].remove.document_ids().end()),
            (std::vector<std::string>{"nalo/note/old-b"}));
  EXPECT_EQ(calls[2].remove.owner_id(), "local-nalo");
}

TEST_F(MemoryTest, RecordsLattixDoesNotReturnIntactFailTheBatch) {
  const auto nalo = stack.joined();
  stack.lattix->alterFiled([](lattix::v1::LattixDocumentContent& content) {
    std::string metadata = content.metadata();
    metadata.back() = metadata.back() == '}' ? ' ' : '}';
    content.set_metadata(metadata);
  });
  try {
    nalo->remember({TripNote("a", "sea", "old"), TripNote("a", "sea again", "old")});
    FAIL();
  } catch (const KyrInstanceError& error) {
    EXPECT_EQ(error, KyrInstanceError::notReady(
                         "Lattix accepted 1 records but hasn't filed them yet; remember them again"));
  }
  const auto operations = stack.lattix->operations();
  EXPECT_GT(std::count(operations.begin(), operations.end(), "documents"), 1);
  EXPECT_EQ(std::count(operations.begin(), operations.end(), "remove"), 0);
}

TEST_F(MemoryTest, BatchesFileOneAfterAnotherAndAFailureHoldsNoneUp) {
  const auto nalo = stack.joined();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> firstReadingBack;
  bool first = true;
  stack.lattix->before("documents", [&] {
    if (!std::exchange(first, false)) return;
    firstReadingBack.set_value();
    released.wait();
    throw tunk::wire::RpcError(grpc::StatusCode::PERMISSION_DENIED, "no");
  });
  auto failing = std::async(std::launch::async, [&] { return nalo->remember({TripNote("a", "one")}); });
  firstReadingBack.get_future().wait();
  auto second = std::async(std::launch::async, [&] {
    return nalo->remember({TripNote("b", "two"), TripNote("c", "three")});
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(stack.lattix->operations(), (std::vector<std::string>{"index", "documents"}))
      << "the second batch waits for the first to be read back";
  release.set_value();
  try {
    failing.get();
    FAIL();
  } catch (const KyrInstanceError& error) {
    EXPECT_EQ(error, KyrInstanceError::refused("PERMISSION_DENIED", "no"));
  }
  EXPECT_EQ(second.get(), 2);
}

TEST_F(MemoryTest, UnreachableLattixIsNotReadyAndOtherRefusalsAreNamed) {
  const auto nalo = stack.joined();
  stack.lattix->fail("remove", grpc::Status(grpc::StatusCode::UNAVAILABLE, "failed to connect to all addresses"));
  try {
    nalo->forget({TripNote("a", "sea")});
    FAIL();
  } catch (const KyrInstanceError& error) {
    EXPECT_STREQ(error.what(), "the index isn't ready yet: failed to connect to all addresses");
  }
  stack.lattix->fail("index", grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "bad item"));
  try {
    nalo->remember({TripNote("a", "sea")});
    FAIL();
  } catch (const KyrInstanceError& error) {
    EXPECT_STREQ(error.what(), "the index refused the call (INVALID_ARGUMENT): bad item");
  }
}

TEST_F(MemoryTest, ForgettingNamesDocumentsAndGroupsAsTheAppKnowsThem) {
  const auto nalo = stack.joined(KyrOwner("local-nalo"));
  nalo->forget(std::vector<std::string>{});
  nalo->forget(std::vector<std::string>{"ormick/note/x", "nalo/note/y"});
  lattix::v1::LattixRemoveGroupsResponse removed;
  removed.add_removed_group_ids("nalo-travel");
  removed.add_removed_group_ids("elsewhere");
  removed.set_removed_document_count(3);
  removed.set_success(true);
  stack.lattix->removeGroupsAnswer = removed;
  EXPECT_EQ(nalo->forgetGroups({"travel", "work"}), (KyrInstance::Forgotten{{"travel", "elsewhere"}, 3}));
  EXPECT_EQ(nalo->forgetGroups({}), KyrInstance::Forgotten{});

  lattix::v1::LattixRemoveGroupsResponse memory;
  memory.add_removed_group_ids("nalo-memory-local-nalo");
  memory.add_removed_group_ids("nalo-resonance-local-nalo");
  memory.set_success(true);
  stack.lattix->removeGroupsAnswer = memory;
  EXPECT_EQ(nalo->forgetMemory(), (KyrInstance::Forgotten{{"memory", "resonance"}, 0}));

  // An answer that says nothing was accepted is no success.
  stack.lattix->removeGroupsAnswer = lattix::v1::LattixRemoveGroupsResponse{};
  try {
    nalo->forgetGroups({"travel"});
    FAIL();
  } catch (const KyrInstanceError& error) {
    EXPECT_STREQ(error.what(), "the index refused the call (UNKNOWN): Lattix did not accept the remove-groups request");
  }

  const auto calls = stack.lattix->calls();
  ASSERT_EQ(stack.lattix->operations(),
            (std::vector<std::string>{"remove", "removeGroups", "removeGroups", "removeGroups"}));
  EXPECT_EQ(std::vector<std::string>(calls[0].remove.document_ids().begin(), calls[0].remove.document_ids().end()),
            (std::vector<std::string>{"ormick/note/x", "nalo/note/y"}));
  EXPECT_EQ(std::vector<std::string>(calls[1].removeGroups.group_ids().begin(), calls[1].removeGroups.group_ids().end()),
            (std::vector<std::string>{"nalo-travel", "nalo-work"}));
  EXPECT_EQ(std::vector<std::string>(calls[2].removeGroups.group_ids().begin(), calls[2].removeGroups.group_ids().end()),
            (std::vector<std::string>{"nalo-memory-local-nalo", "nalo-resonance-local-nalo"}));
}

}  // namespace
}  // namespace kyr
