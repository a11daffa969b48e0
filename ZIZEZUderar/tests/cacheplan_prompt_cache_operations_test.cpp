// Trimming, rewinding and making a whole prompt cache.
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cacheplan/KVCacheConfigurationError.h"
#include "ZIZEZUderar/cacheplan/PromptCacheOperations.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

std::shared_ptr<KVCacheSimple> plain(std::int64_t tokens) {
  auto cache = std::make_shared<KVCacheSimple>();
  if (tokens > 0) cache->update(nd::ones({1, 1, tokens, 8}), nd::ones({1, 1, tokens, 8}));
  return cache;
}

std::shared_ptr<MambaCache> mambaWithCheckpoint() {
  auto mamba = std::make_shared<MambaCache>();
  mamba->setSlot(0, nd::ones({1, 2, 4}));
  mamba->setSlot(1, nd::ones({1, 4}));
  mamba->saveSpeculativeCheckpoint(nd::zeros({1, 2, 4}), nd::zeros({1, 4}), 1);
  return mamba;
}

TEST(PromptCacheOperationsTest, Trimming) {
  KVCacheArray empty;
  EXPECT_FALSE(canTrimPromptCache(empty, -1));
  EXPECT_TRUE(canTrimPromptCache(empty, 5));
  KVCacheArray caches{plain(4), plain(6)};
  EXPECT_TRUE(canTrimPromptCache(caches, 0));
  EXPECT_TRUE(canTrimPromptCache(caches, 4));
  EXPECT_FALSE(canTrimPromptCache(caches, 5));
  EXPECT_EQ(trimPromptCache(caches, 0), 0);
  EXPECT_EQ(trimPromptCache(caches, -2), 0);
  EXPECT_EQ(trimPromptCache(empty, 3), 0);

  // More than the caches hold: the smallest leaf offset is trimmed instead.
  EXPECT_EQ(trimPromptCache(caches, 10), 4);
  EXPECT_EQ(caches[0]->offset(), 0);
  EXPECT_EQ(caches[1]->offset(), 2);
  EXPECT_EQ(trimPromptCache(caches, 1), 0);

  KVCacheArray withState{plain(4), std::make_shared<MambaCache>()};
  EXPECT_EQ(trimPromptCache(withState, 1), 0);
  EXPECT_EQ(withState[0]->offset(), 4);
}

TEST(PromptCacheOperationsTest, RewindingAllOrNothing) {
  KVCacheArray empty;
  EXPECT_EQ(rewindSpeculativePromptCache(empty, 0), 0);
  EXPECT_EQ(rewindSpeculativePromptCache(empty, 3), 3);

  auto mamba = mambaWithCheckpoint();
  KVCacheArray caches{plain(3), mamba, plain(5)};
  EXPECT_EQ(rewindSpeculativePromptCache(caches, 2), 0);
  EXPECT_EQ(caches[0]->offset(), 3);
  EXPECT_EQ(rewindSpeculativePromptCache(caches, 1), 1);
  EXPECT_EQ(caches[0]->offset(), 2);
  EXPECT_EQ(caches[2]->offset(), 4);
  EXPECT_FALSE(mamba->hasSpeculativeCheckpoint());
  EXPECT_EQ(nd::sum((*mamba)[0].value()).item<float>(), 0.0f);
  EXPECT_EQ(rewindSpeculativePromptCache(caches, 1), 0);
  EXPECT_EQ(caches[0]->offset(), 2);

  KVCacheArray shallow{plain(5), plain(1)};
  EXPECT_EQ(rewindSpeculativePromptCache(shallow, 2), 0);
  EXPECT_EQ(shallow[0]->offset(), 5);

  auto held = mambaWithCheckpoint();
  KVCacheArray discard{held, plain(1)};
  discardSpeculativePromptCacheCheckpoints(discard);
  EXPECT_FALSE(held->hasSpeculativeCheckpoint());
}

TEST(PromptCacheOperationsTest, MakingCachesForALayerCount) {
  const auto simple = makePromptCacheWithLayerCount(2, std::nullopt);
  ASSERT_EQ(simple.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>(simple[0]));
  for (const auto& [bound, keep] : std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {3, 2}, {5, 4}, {900, 4}}) {
    const auto caches = makePromptCacheWithLayerCount(1, bound);
    auto rotating = std::dynamic_pointer_cast<RotatingKVCache>(caches.at(0));
    ASSERT_TRUE(rotating);
    EXPECT_EQ(rotating->maxCacheSize(), bound);
    EXPECT_EQ(rotating->keep(), keep);
    EXPECT_EQ(rotating->capacityOrigin(), CapacityOrigin::requested);
  }
  try {
    makePromptCacheWithLayerCount(1, 0);
    ADD_FAILURE() << "no error";
  } catch (const KVCacheConfigurationError& error) {
    EXPECT_STREQ(error.what(), "KV-cache capacity must be positive; received 0.");
  }
  EXPECT_TRUE(makePromptCacheWithLayerCount(0, 0).empty());
  EXPECT_THROW(makePromptCacheWithLayerCount(-1, std::nullopt), std::invalid_argument);
}

}  // namespace
}  // namespace zizezuderar
