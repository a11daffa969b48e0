#include "Lattix/state/QueryEmbeddingCache.h"

#include <gtest/gtest.h>

#include <thread>

namespace lattix {
namespace {

TEST(QueryEmbeddingCacheTest, EvictsTheFirstInsertedWhateverWasReadOrReplaced) {
  QueryEmbeddingCache cache(256);
  for (int i = 0; i < 256; ++i) cache.cache("q" + std::to_string(i), {static_cast<float>(i)});
  EXPECT_EQ(cache.get("q0"), std::vector<float>{0});  // a hit does not move it back
  cache.cache("q0", {42});                           // nor does a replacement
  EXPECT_EQ(cache.get("q0"), std::vector<float>{42});
  cache.cache("q256", {256});
  EXPECT_FALSE(cache.get("q0"));
  EXPECT_EQ(cache.get("q1"), std::vector<float>{1});
  EXPECT_EQ(cache.get("q256"), std::vector<float>{256});
}

TEST(QueryEmbeddingCacheTest, IgnoresEmptyVectors) {
  QueryEmbeddingCache cache(2);
  cache.cache("a", {1});
  cache.cache("a", {});
  cache.cache("b", {});
  EXPECT_EQ(cache.get("a"), std::vector<float>{1});
  EXPECT_FALSE(cache.get("b"));
  cache.cache("c", {3});
  cache.cache("d", {4});  // "b" took no place: "a" is the one dropped
  EXPECT_FALSE(cache.get("a"));
  EXPECT_TRUE(cache.get("c") && cache.get("d"));
}

TEST(QueryEmbeddingCacheTest, ConcurrentStoresOfOneTextKeepOneEntry) {
  QueryEmbeddingCache cache(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 200; ++i) cache.cache("same", {static_cast<float>(t)});
    });
  }
  for (auto& thread : threads) thread.join();
  cache.cache("other", {1});
  EXPECT_TRUE(cache.get("same"));  // one order entry: still within capacity 2
}

}  // namespace
}  // namespace lattix

#include "Lattix/state/DocumentCache.h"

namespace lattix {
namespace {

Document named(const std::string& id, const std::string& name) {
  Document document;
  document.id = id;
  document.name = name;
  return document;
}

TEST(DocumentCacheTest, BatchesReplaceByIdAndLaterEntriesWin) {
  DocumentCache cache;
  EXPECT_FALSE(cache.get("d1"));
  cache.cacheBatch({named("d1", "first"), named("d2", "two"), named("d1", "second")});
  EXPECT_EQ(cache.get("d1")->name, "second");
  cache.remove("d1");
  cache.remove("never");
  EXPECT_FALSE(cache.get("d1"));
  EXPECT_EQ(cache.get("d2")->name, "two");
  cache.replaceAll({{"d3", named("d3", "three")}});
  EXPECT_FALSE(cache.get("d2"));
  EXPECT_EQ(cache.get("d3")->name, "three");
}

}  // namespace
}  // namespace lattix
