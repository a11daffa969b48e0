// The per-layer cache factories, their kind twins and the kinds of existing
// caches.
#include <gtest/gtest.h>

#include <limits>

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cacheplan/CacheFactories.h"

namespace zizezuderar {
namespace {

using Error = KVCacheConfigurationError;
using Capacity = KVCacheConfiguration::Capacity;
using Rewind = KVCacheConfiguration::Rewind;

GenerateParameters typedCapacity(std::int64_t maxTokens, std::int64_t prefix, std::optional<std::int64_t> rewind) {
  GenerateParameters parameters;
  parameters.kvCache = KVCacheConfiguration{Capacity(maxTokens, prefix), KVCacheConfiguration::Strategy::fullPrecision(),
                                            KVCacheConfiguration::CompatibilityPolicy::requireAtLeastOneLayer,
                                            rewind ? std::optional<Rewind>(Rewind(*rewind)) : std::nullopt};
  return parameters;
}

template <class Action>
Error thrownBy(Action action) {
  try {
    action();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return Error::conflictingLegacyConfiguration();
}

TEST(CacheFactoriesTest, AttentionLayers) {
  auto plain = makeAttentionKVCache(nullptr);
  ASSERT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>(plain));
  EXPECT_EQ(std::dynamic_pointer_cast<KVCacheSimple>(plain)->step(), 256);
  EXPECT_EQ(attentionCacheKind(nullptr), CacheLayerKind::attention(std::nullopt));

  const auto parameters = typedCapacity(1024, 4, 8);
  auto rotating = std::dynamic_pointer_cast<RotatingKVCache>(makeAttentionKVCache(&parameters));
  ASSERT_TRUE(rotating);
  EXPECT_EQ(rotating->maxCacheSize(), 1024);
  EXPECT_EQ(rotating->keep(), 4);
  EXPECT_EQ(rotating->step(), 256);
  EXPECT_EQ(rotating->rewindCapacity(), 8);
  EXPECT_EQ(rotating->capacityOrigin(), CapacityOrigin::requested);
  EXPECT_EQ(attentionCacheKind(&parameters), CacheLayerKind::rotatingAttention(1024, 4));

  GenerateParameters compressing;
  compressing.kvCache = KVCacheConfiguration{};
  compressing.kvCache->strategy = KVCacheConfiguration::Strategy::affine(AffineKVCacheConfiguration::fourBit());
  EXPECT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>(makeAttentionKVCache(&compressing)));

  const auto layers = makeAttentionKVCaches(3, nullptr);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_NE(layers[0], layers[1]);
  EXPECT_TRUE(makeAttentionKVCaches(0, nullptr).empty());

  const auto overflow = typedCapacity(std::numeric_limits<std::int64_t>::max() - 3, 0, 8);
  EXPECT_EQ(thrownBy([&] { makeAttentionKVCache(&overflow); }), Error::invalidRewindCapacity(8));
  EXPECT_EQ(thrownBy([&] { attentionCacheKind(&overflow); }), Error::invalidRewindCapacity(8));
}

TEST(CacheFactoriesTest, SlidingWindowLayers) {
  for (std::int64_t window : {0, -5}) {
    EXPECT_EQ(thrownBy([&] { makeSlidingWindowKVCache(nullptr, window); }), Error::invalidSlidingWindow(window));
    GenerateParameters parameters;
    EXPECT_EQ(thrownBy([&] { slidingWindowCacheKind(&parameters, window); }), Error::invalidSlidingWindow(window));
  }
  GenerateParameters loose;
  loose.maxKVSize = 1000;
  auto narrowed = std::dynamic_pointer_cast<RotatingKVCache>(makeSlidingWindowKVCache(&loose, 4096));
  EXPECT_EQ(narrowed->maxCacheSize(), 1000);
  EXPECT_EQ(narrowed->keep(), 0);
  EXPECT_EQ(narrowed->capacityOrigin(), CapacityOrigin::modelNative);
  loose.maxKVSize = 8000;
  EXPECT_EQ(slidingWindowCacheKind(&loose, 4096), CacheLayerKind::rotatingAttention(4096, 0));
  const auto typed = typedCapacity(1000, 4, 16);
  auto kept = std::dynamic_pointer_cast<RotatingKVCache>(makeSlidingWindowKVCache(&typed, 4096));
  EXPECT_EQ(kept->maxCacheSize(), 4096);
  EXPECT_EQ(kept->rewindCapacity(), 16);

  GenerateParameters conflicting = typedCapacity(10, 0, std::nullopt);
  conflicting.kvBits = 4;
  EXPECT_EQ(thrownBy([&] { makeSlidingWindowKVCache(&conflicting, 64); }), Error::conflictingLegacyConfiguration());
  EXPECT_EQ(thrownBy([&] { makeAttentionKVCache(&conflicting); }), Error::conflictingLegacyConfiguration());

  const auto overflow = typedCapacity(10, 0, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(thrownBy([&] { makeSlidingWindowKVCache(&overflow, 64); }),
            Error::invalidRewindCapacity(std::numeric_limits<std::int64_t>::max()));

  EXPECT_EQ(hybridAttentionCacheKind(nullptr, std::nullopt, true), CacheLayerKind::attention(std::nullopt));
  EXPECT_EQ(hybridAttentionCacheKind(nullptr, 512, false), CacheLayerKind::attention(std::nullopt));
  EXPECT_EQ(hybridAttentionCacheKind(nullptr, 512, true), CacheLayerKind::rotatingAttention(512, 0));
  EXPECT_TRUE(std::dynamic_pointer_cast<RotatingKVCache>(makeHybridAttentionKVCache(nullptr, 512, true)));
}

TEST(CacheLayerKindTest, KindsOfExistingCaches) {
  const CacheList list({std::make_shared<RotatingKVCache>(512, 0, 256, 0), std::make_shared<MambaCache>()});
  const auto kind = CacheLayerKind::of(list);
  EXPECT_EQ(kind, CacheLayerKind::composite({CacheLayerKind::rotatingAttention(512, 0), CacheLayerKind::stateSpace()}));
  EXPECT_TRUE(kind.isAttention());
  EXPECT_TRUE(kind.isBoundedAttention());
  EXPECT_TRUE(kind.containsStateSpace());
  EXPECT_EQ(kind.attentionMaxSize(), 512);

  EXPECT_EQ(CacheLayerKind::of(KVCacheSimple()), CacheLayerKind::attention(std::nullopt));
  EXPECT_EQ(CacheLayerKind::of(ArraysCache(2, std::nullopt)), CacheLayerKind::stateSpace());
  const auto unbounded =
      CacheLayerKind::composite({CacheLayerKind::attention(std::nullopt), CacheLayerKind::attention(std::nullopt)});
  EXPECT_FALSE(unbounded.attentionMaxSize());
  EXPECT_FALSE(unbounded.isBoundedAttention());
  EXPECT_FALSE(CacheLayerKind::composite({}).isAttention());
  EXPECT_FALSE(CacheLayerKind::composite({}).attentionMaxSize());
}

}  // namespace
}  // namespace zizezuderar
