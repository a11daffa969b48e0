// The quantised cache: growth, group-size adoption, stored form, copies and
// conversion from and to the simple cache.
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/testing/AttentionSequences.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::randomArray;

KeyValues tokens(std::int64_t n, std::int64_t headDim = 128, std::uint64_t seed = 3) {
  return {randomArray({1, 2, n, headDim}, seed), randomArray({1, 2, n, headDim}, seed + 1)};
}

std::int64_t capacity(const QuantizedKVCache& cache) {
  const auto inner = cache.innerState();
  return inner.empty() ? 0 : inner[0].dim(2);
}

TEST(CacheQuantized, GrowthTable) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> updates;
    std::int64_t capacity;
  };
  for (const Case& c : std::vector<Case>{{"ten tokens", {10}, 256},
                                         {"300 tokens at once", {300}, 512},
                                         {"cut to the offset, then a new block", {10, 250}, 266}}) {
    SCOPED_TRACE(c.name);
    QuantizedKVCache cache(64, 4, nd::QuantizationMode::affine);
    std::int64_t total = 0;
    for (std::int64_t n : c.updates) {
      const KeyValues step = tokens(n);
      const QuantizedKeyValues held = cache.updateQuantized(step.keys, step.values);
      total += n;
      EXPECT_EQ(held.keys.wq.dim(2), total);
      EXPECT_EQ(held.values.scales.dim(2), total);
    }
    EXPECT_EQ(capacity(cache), c.capacity);
  }
}

TEST(CacheQuantized, StoredFormAndRestore) {
  QuantizedKVCache cache(64, 4, nd::QuantizationMode::affine);
  const KeyValues step = tokens(10);
  cache.updateQuantized(step.keys, step.values);
  EXPECT_EQ(cache.metaState(), (std::vector<std::string>{"256", "10", "64", "4"}));
  const auto state = cache.state();
  ASSERT_EQ(state.size(), 6u);
  for (const auto& array : state) EXPECT_EQ(array.dim(2), 10);

  const auto restored =
      std::dynamic_pointer_cast<QuantizedKVCache>(QuantizedKVCache::restore(state, cache.metaState()));
  ASSERT_TRUE(restored);
  EXPECT_TRUE(nd::arrayEqual(restored->currentKeyValues()->keys, cache.currentKeyValues()->keys));

  const auto empty = std::dynamic_pointer_cast<QuantizedKVCache>(QuantizedKVCache::restore({}, {"7", "0", "64", "8"}));
  EXPECT_EQ(empty->groupSize(), 64);
  EXPECT_EQ(empty->bits(), 8);
  EXPECT_EQ(empty->step(), 256);
  EXPECT_EQ(empty->mode(), nd::QuantizationMode::affine);
  EXPECT_FALSE(empty->currentKeyValues().has_value());

  const std::string shape = "Corrupt prompt cache: invalid QuantizedKVCache state or metadata shape.";
  struct Bad {
    std::vector<nd::Array> state;
    std::vector<std::string> meta;
    std::string message;
  };
  std::vector<nd::Array> five(state.begin(), state.begin() + 5);
  for (const Bad& bad : std::vector<Bad>{
           {five, cache.metaState(), shape},
           {{}, {"256", "0", "64"}, shape},
           {{nd::zeros({2, 3, 4}), nd::zeros({2, 3, 4}), nd::zeros({2, 3, 4}), nd::zeros({2, 3, 4})},
            cache.metaState(),
            shape},
           {{}, {"256", "0", "64", "b"}, "Corrupt prompt cache: QuantizedKVCache metadata must contain integers."}}) {
    try {
      QuantizedKVCache::restore(bad.state, bad.meta);
      ADD_FAILURE() << "restored";
    } catch (const KVCacheError& error) {
      EXPECT_EQ(error.message(), bad.message);
    }
  }
}

TEST(CacheQuantized, GroupSizeAdoptionAndResolution) {
  QuantizedKVCache cache(64, 4, nd::QuantizationMode::affine);
  const KeyValues step = tokens(3, 96);
  cache.updateQuantized(step.keys, step.values);
  EXPECT_EQ(cache.groupSize(), 32);

  struct Case {
    std::int64_t requested, keyDim, valueDim;
    std::optional<std::int64_t> expected;
  };
  for (const Case& c : std::vector<Case>{{64, 128, 128, 64},
                                         {96, 128, 128, 64},
                                         {64, 96, 96, 32},
                                         {64, 80, 80, std::nullopt},
                                         {128, 64, 128, 64},
                                         {0, 128, 128, 32}}) {
    EXPECT_EQ(resolvedKVQuantizationGroupSize(c.requested, c.keyDim, c.valueDim), c.expected)
        << c.requested << " " << c.keyDim << " " << c.valueDim;
  }
}

TEST(CacheQuantized, TrimCopyAndConversions) {
  QuantizedKVCache cache(64, 8, nd::QuantizationMode::affine);
  const KeyValues step = tokens(10);
  cache.updateQuantized(step.keys, step.values);
  auto copied = std::dynamic_pointer_cast<QuantizedKVCache>(cache.copy());
  EXPECT_EQ(capacity(*copied), 10);
  copied->trim(4);
  const KeyValues more = tokens(2, 128, 50);
  copied->updateQuantized(more.keys, more.values);
  EXPECT_EQ(copied->offset(), 8);
  EXPECT_TRUE(nd::arrayEqual(cache.currentKeyValues()->keys, cache.toUnquantized()->currentKeyValues()->keys));
  EXPECT_EQ(cache.offset(), 10);

  QuantizedKVCache small(64, 4, nd::QuantizationMode::affine);
  const KeyValues three = tokens(3);
  small.updateQuantized(three.keys, three.values);
  EXPECT_EQ(small.trim(5), 3);
  EXPECT_EQ(small.offset(), 0);

  const QuantizedKVCache empty(64, 4, nd::QuantizationMode::affine);
  EXPECT_FALSE(empty.currentKeyValues().has_value());
  EXPECT_EQ(empty.toUnquantized()->offset(), 0);

  // Simple to quantised: the first offset positions, the simple cache
  // unchanged; an empty simple cache keeps the requested group size.
  KVCacheSimple simple;
  EXPECT_EQ(simple.toQuantized(48, 4)->groupSize(), 48);
  simple.update(step.keys, step.values);
  const auto quantized = simple.toQuantized(64, 8);
  EXPECT_EQ(quantized->offset(), 10);
  EXPECT_EQ(quantized->state()[0].dim(2), 10);
  EXPECT_LT(testing::maxDifference(quantized->currentKeyValues()->keys, step.keys), 0.05);
  EXPECT_EQ(simple.keys()->dim(2), 256);

  KVCacheSimple narrow;
  const KeyValues eighty = tokens(2, 80);
  narrow.update(eighty.keys, eighty.values);
  try {
    narrow.toQuantized(64, 4);
    ADD_FAILURE() << "quantised head size 80";
  } catch (const KVCacheError& error) {
    EXPECT_EQ(error.message(),
              "KV cache quantization requires head dimensions divisible by one of the supported group sizes (32, 64, "
              "128). Requested group size: 64. Key head dim: 80. Value head dim: 80.");
  }
}

}  // namespace
}  // namespace zizezuderar
