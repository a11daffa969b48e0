// Library paging: the exclusive cursor, the page limit and its look-ahead,
// and the merge of an owner's groups with the groups others made available.
#include <gtest/gtest.h>

#include "Lattix/grpc/LibraryPaging.h"

namespace lattix {
namespace {

Group record(std::string id, std::string owner = "ann") {
  Group group;
  group.id = std::move(id);
  group.ownerId = std::move(owner);
  return group;
}

std::vector<std::string> ids(const LibraryPage& page) {
  std::vector<std::string> result;
  for (const auto& group : page.records) result.push_back(group.id);
  return result;
}

TEST(LibraryPagingTest, CursorAndLimitCutTheOwnersGroups) {
  const std::vector<Group> own = {record("a"), record("b"), record("c")};
  struct Case {
    std::int32_t limit;
    std::string afterID;
    std::vector<std::string> page;
    bool hasMore;
  };
  const std::vector<Case> cases = {
      {2, "", {"a", "b"}, true},
      {2, "b", {"c"}, false},
      // The cursor need not be an id of the list.
      {2, "bb", {"c"}, false},
      {2, "z", {}, false},
      {3, "", {"a", "b", "c"}, false},
      // No positive limit: every remaining group, never "more".
      {0, "", {"a", "b", "c"}, false},
      {-4, "a", {"b", "c"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + " after '" + c.afterID + "'");
    const LibraryPage page = libraryPage(own, std::nullopt, c.limit, c.afterID);
    EXPECT_EQ(ids(page), c.page);
    EXPECT_EQ(page.hasMore, c.hasMore);
  }
}

TEST(LibraryPagingTest, AvailableGroupsMergeInIdOrderWithoutDuplicatingOwnOnes) {
  const std::vector<Group> own = {record("a"), record("c")};
  // Unordered, as the store hands them out; "c" repeats an own id.
  const std::vector<Group> available = {record("c", "bob"), record("b", "bob")};

  const LibraryPage page = libraryPage(own, available, 0, "");

  EXPECT_EQ(ids(page), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(page.records[2].ownerId, "ann");
  EXPECT_FALSE(page.hasMore);
}

TEST(LibraryPagingTest, AvailableGroupsAtOrBeforeTheCursorNeverAppear) {
  const std::vector<Group> own = {record("a"), record("d")};
  const std::vector<Group> available = {record("b", "bob"), record("c", "bob"), record("e", "bob")};

  const LibraryPage first = libraryPage(own, available, 2, "");
  EXPECT_EQ(ids(first), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(first.hasMore);

  const LibraryPage second = libraryPage(own, available, 2, "b");
  EXPECT_EQ(ids(second), (std::vector<std::string>{"c", "d"}));
  EXPECT_TRUE(second.hasMore);

  const LibraryPage last = libraryPage(own, available, 2, "d");
  EXPECT_EQ(ids(last), (std::vector<std::string>{"e"}));
  EXPECT_FALSE(last.hasMore);
}

TEST(LibraryPagingTest, SortedMergeTakesTheAvailableRecordFirstOnEqualIdsAndStopsAtTheLimit) {
  const std::vector<Group> own = {record("a"), record("b"), record("x")};
  const std::vector<Group> available = {record("b", "bob"), record("c", "bob")};

  const auto merged = sortedMerge(own, 1, available, 3);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].ownerId, "bob");
  EXPECT_EQ(merged[1].ownerId, "ann");
  EXPECT_EQ(merged[2].id, "c");
  EXPECT_TRUE(sortedMerge(own, 0, available, 0).empty());
}

TEST(LibraryPagingTest, IdsCompareByUnicodeScalarOrder) {
  // "é" (U+00E9) sorts after "z"; a signed-char comparison would put it first.
  const std::vector<Group> own = {record("z"), record("\xC3\xA9")};
  const LibraryPage page = libraryPage(own, std::nullopt, 1, "z");
  EXPECT_EQ(ids(page), std::vector<std::string>{"\xC3\xA9"});
}

}  // namespace
}  // namespace lattix
