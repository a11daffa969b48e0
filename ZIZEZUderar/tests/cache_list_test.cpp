// The cache list (stored form, restore, trimming, copies) and the cache tree
// (leaves, kinds, rewriting, protected paths).
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/ChunkedKVCache.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/KVCacheTree.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/cache/RewindableConvolutionCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

std::shared_ptr<MambaCache> filledMamba() {
  auto mamba = std::make_shared<MambaCache>();
  mamba->setSlot(0, nd::ones({1, 3, 2}));
  mamba->setSlot(1, nd::ones({1, 2, 2}));
  return mamba;
}

std::shared_ptr<KVCacheSimple> filledSimple(std::int64_t tokens = 1) {
  auto simple = std::make_shared<KVCacheSimple>();
  simple->update(nd::ones({1, 1, tokens, 4}), nd::ones({1, 1, tokens, 4}));
  return simple;
}

std::shared_ptr<RewindableConvolutionCache> convolutionWithHistory(std::int64_t inputs) {
  auto cache = std::make_shared<RewindableConvolutionCache>(3, 8);
  const nd::Array state = nd::zeros({1, 3, 1});
  cache->record(nd::ones({1, inputs, 1}), state, state);
  return cache;
}

void expectRestoreError(const std::vector<std::string>& meta, const std::string& message) {
  try {
    CacheList::restore({}, meta);
    ADD_FAILURE() << "restored: " << message;
  } catch (const KVCacheError& error) {
    EXPECT_EQ(error.message(), message);
  }
}

TEST(CacheList, StoredFormRoundTrip) {
  CacheList list({filledMamba(), filledSimple()});
  EXPECT_EQ(list.state().size(), 4u);
  EXPECT_EQ(list.metaState(),
            (std::vector<std::string>{"2", "MambaCache", "2", "2", "2", "0,1", "KVCache", "2", "1", ""}));
  const auto restored = std::dynamic_pointer_cast<CacheList>(CacheList::restore(list.state(), list.metaState()));
  ASSERT_EQ(restored->caches().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<MambaCache>((*restored)[0]));
  EXPECT_EQ((*restored)[1]->offset(), 1);

  CacheList nested({std::make_shared<CacheList>(KVCacheArray{filledSimple(3)}), filledSimple(2)});
  const auto again = CacheList::restore(nested.state(), nested.metaState());
  EXPECT_EQ(again->metaState(), nested.metaState());
  EXPECT_EQ(std::dynamic_pointer_cast<CacheList>(CacheList::restore({}, {"0"}))->caches().size(), 0u);
}

TEST(CacheList, RestoreErrors) {
  expectRestoreError({}, "CacheList metaState missing child count");
  expectRestoreError({"x"}, "CacheList metaState missing child count");
  expectRestoreError({"-1"}, "CacheList metaState missing child count");
  expectRestoreError({"1", "MambaCache", "2"}, "CacheList metaState truncated");
  expectRestoreError({"1", "MambaCache", "two", "0"}, "CacheList: invalid stateCount for child");
  expectRestoreError({"1", "MambaCache", "-1", "0"}, "CacheList: invalid stateCount for child");
  expectRestoreError({"1", "MambaCache", "0", "many"}, "CacheList: invalid metaStateCount for child");
  expectRestoreError({"1", "Mystery", "0", "0"},
                     "Unknown cache class: Mystery. Register custom cache types with registerKVCacheType(_:).");
  // A metadata count beyond what is left gives the child the rest; the next
  // child then finds the metadata truncated.
  expectRestoreError({"2", "MambaCache", "0", "9", "2", ""}, "CacheList metaState truncated");
}

TEST(CacheList, TrimIsAllOrNothing) {
  auto simple = filledSimple(5);
  auto convolution = convolutionWithHistory(2);
  CacheList list({simple, convolution});
  EXPECT_TRUE(canRewindConvolutionCache(list, 2));
  EXPECT_FALSE(canRewindConvolutionCache(list, 3));
  EXPECT_EQ(list.trim(3), 0);
  EXPECT_EQ(simple->offset(), 5);
  EXPECT_EQ(list.trim(2), 2);
  EXPECT_EQ(simple->offset(), 3);
  EXPECT_EQ(convolution->offset(), 0);

  EXPECT_FALSE(CacheList({filledMamba(), filledSimple()}).isTrimmable());
  EXPECT_TRUE(CacheList(KVCacheArray{}).isTrimmable());
  EXPECT_EQ(CacheList(KVCacheArray{}).maxTrimCount(), 0);
}

TEST(CacheList, CopyIsDeep) {
  auto simple = filledSimple(2);
  CacheList list({simple});
  const auto copied = std::dynamic_pointer_cast<CacheList>(list.copy());
  (*copied)[0]->update(nd::ones({1, 1, 1, 4}), nd::ones({1, 1, 1, 4}));
  EXPECT_EQ(simple->offset(), 2);
  EXPECT_EQ((*copied)[0]->offset(), 3);
}

TEST(CacheTree, LeavesKindsAndRewriting) {
  class Auxiliary final : public BaseKVCache, public AuxiliaryKVCache {
   public:
    std::string typeName() const override { return "Auxiliary"; }
  };
  auto innerList = std::make_shared<CacheList>(KVCacheArray{filledMamba(), filledSimple()});
  KVCacheArray caches{filledSimple(), innerList, std::make_shared<RotatingKVCache>(4, 0, 256, 0),
                      std::make_shared<Auxiliary>(),
                      std::make_shared<CacheList>(
                          KVCacheArray{std::make_shared<Auxiliary>(), std::make_shared<ChunkedKVCache>(std::nullopt)})};
  const std::vector<KVCacheLeaf> leaves = KVCacheTree::leaves(caches);
  std::vector<KVCachePath> paths;
  std::vector<KVCacheLeaf::Kind> kinds;
  for (const auto& leaf : leaves) {
    paths.push_back(leaf.path);
    kinds.push_back(leaf.kind());
  }
  using Kind = KVCacheLeaf::Kind;
  EXPECT_EQ(paths, (std::vector<KVCachePath>{{0}, {1, 0}, {1, 1}, {2}, {4, 1}}));
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::simple, Kind::stateSpace, Kind::simple, Kind::rotating, Kind::simple}));
  EXPECT_EQ((KVCacheLeaf{{0}, std::make_shared<RewindableConvolutionCache>(3, 4)}.kind()), Kind::stateSpace);
  EXPECT_EQ((KVCacheLeaf{{0}, std::make_shared<QuantizedKVCache>(64, 4, nd::QuantizationMode::affine)}.kind()),
            Kind::quantized);

  std::vector<KVCachePath> rewritten;
  innerList->rewriteLeaves({3}, [&rewritten](const KVCacheLeaf& leaf) -> std::shared_ptr<KVCache> {
    rewritten.push_back(leaf.path);
    return std::make_shared<KVCacheSimple>();
  });
  EXPECT_EQ(rewritten, (std::vector<KVCachePath>{{3, 0}, {3, 1}}));
  EXPECT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>((*innerList)[0]));
  EXPECT_EQ(caches[1], innerList);
}

TEST(CacheTree, ProtectedPaths) {
  const auto simpleLeaves = [](std::size_t count) {
    KVCacheArray caches;
    for (std::size_t i = 0; i < count; ++i) caches.push_back(std::make_shared<KVCacheSimple>());
    return KVCacheTree::leaves(caches);
  };
  EXPECT_TRUE(KVCacheTree::turboQuantProtectedPaths(simpleLeaves(5), 8, 4).empty());
  EXPECT_EQ(KVCacheTree::turboQuantProtectedPaths(simpleLeaves(5), 4, 4), (std::set<KVCachePath>{{0}, {1}, {3}, {4}}));
  EXPECT_EQ(KVCacheTree::turboQuantProtectedPaths(simpleLeaves(3), 4, 4), (std::set<KVCachePath>{{0}, {2}}));
  EXPECT_TRUE(KVCacheTree::turboQuantProtectedPaths(simpleLeaves(1), 4, 4).empty());
  EXPECT_EQ(KVCacheTree::turboQuantProtectedPaths(simpleLeaves(2), 8, 2), (std::set<KVCachePath>{{0}, {1}}));

  const KVCacheArray mixed{std::make_shared<MambaCache>(), std::make_shared<KVCacheSimple>(),
                           std::make_shared<RotatingKVCache>(4, 0, 256, 0), std::make_shared<KVCacheSimple>()};
  EXPECT_EQ(KVCacheTree::turboQuantProtectedPaths(KVCacheTree::leaves(mixed), 4, 4), (std::set<KVCachePath>{{1}, {3}}));
}

}  // namespace
}  // namespace zizezuderar
