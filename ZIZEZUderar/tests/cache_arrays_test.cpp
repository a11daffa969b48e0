// The arrays and Mamba caches (slots, padding masks, stored form, batch
// operations, speculative checkpoint) and the rewindable convolution cache.
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/RewindableConvolutionCache.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

nd::Array filled(const nd::Shape& shape, float value) { return nd::full(shape, value); }

std::vector<bool> boolsOf(const nd::Array& a) { return a.toVector<bool>(); }

TEST(CacheArrays, StoredForm) {
  ArraysCache oneSlot(2, std::nullopt);
  oneSlot.setSlot(1, filled({1, 3}, 1));
  EXPECT_EQ(oneSlot.state().size(), 1u);
  EXPECT_EQ(oneSlot.metaState(), (std::vector<std::string>{"2", "1"}));

  MambaCache padded(std::vector<std::int64_t>{3, 0});
  padded.setSlot(0, filled({2, 3}, 1));
  padded.setSlot(1, filled({2, 3}, 2));
  EXPECT_EQ(padded.metaState(), (std::vector<std::string>{"2", "0,1", "3,0"}));
  MambaCache withLengths;
  withLengths.setSlot(0, filled({2, 3}, 1));
  withLengths.setSlot(1, filled({2, 3}, 2));
  withLengths.prepare(std::optional<std::vector<std::int64_t>>(std::vector<std::int64_t>{5, 7}));
  EXPECT_EQ(withLengths.metaState(), (std::vector<std::string>{"2", "0,1", "", "5,7"}));
  EXPECT_EQ(MambaCache().serializedClassName(), "MambaCache");
}

TEST(CacheArrays, RestoreTable) {
  const nd::Array a = filled({1, 2}, 1);
  const nd::Array b = filled({1, 2}, 2);
  struct Case {
    const char* name;
    std::vector<std::string> meta;
    std::vector<int> slots;  // -1 absent, else 0 for a, 1 for b
  };
  for (const Case& c : std::vector<Case>{{"sparse slots", {"3", "0,2"}, {0, -1, 1}},
                                         {"index out of range skipped", {"2", "0,5"}, {0, -1}},
                                         {"one empty text: positional", {""}, {0, 1}},
                                         {"empty pieces dropped", {"2", "0,,1"}, {0, 1}},
                                         {"non-integers skipped", {"2", "0,x,1"}, {0, 1}}}) {
    SCOPED_TRACE(c.name);
    const auto restored = std::dynamic_pointer_cast<ArraysCache>(ArraysCache::restore({a, b}, c.meta));
    ASSERT_EQ(restored->slotCount(), static_cast<std::int64_t>(c.slots.size()));
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
      const auto& slot = (*restored)[static_cast<std::int64_t>(i)];
      if (c.slots[i] < 0) {
        EXPECT_FALSE(slot.has_value());
      } else {
        ASSERT_TRUE(slot.has_value());
        EXPECT_TRUE(nd::arrayEqual(*slot, c.slots[i] == 0 ? a : b));
      }
    }
  }
  const auto padded = std::dynamic_pointer_cast<MambaCache>(MambaCache::restore({a, b}, {"2", "0,1", "", "5,7"}));
  EXPECT_FALSE(padded->leftPadding().has_value());
  EXPECT_EQ(padded->lengthsValues(), (std::vector<std::int64_t>{5, 7}));
}

TEST(CacheArrays, MasksAndAdvance) {
  MambaCache cache(std::vector<std::int64_t>{2, 0});
  EXPECT_EQ(boolsOf(*cache.makeMask(4)), (std::vector<bool>{false, false, true, true, true, true, true, true}));
  cache.advance(3);
  EXPECT_EQ(cache.leftPaddingValues(), (std::vector<std::int64_t>{-1, -3}));
  EXPECT_EQ(boolsOf(*cache.makeMask(4)), std::vector<bool>(8, true));
  EXPECT_FALSE(MambaCache().makeMask(4).has_value());
  EXPECT_EQ(MambaCache().batchSize(), 1);

  MambaCache lengths;
  lengths.prepare(std::optional<std::vector<std::int64_t>>(std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(boolsOf(*createSSMMask(nd::zeros({2, 3, 4}), &lengths)), (std::vector<bool>{1, 0, 0, 1, 1, 1}));
  lengths.finalize();
  EXPECT_FALSE(lengths.makeMask(3).has_value());
}

TEST(CacheArrays, ExtendAndFilter) {
  ArraysCache two(2, std::nullopt);
  two.setSlot(0, filled({2, 3}, 1));
  ArraysCache one(2, std::nullopt);
  one.setSlot(1, filled({1, 3}, 2));
  two.extend(one);
  ASSERT_TRUE(two[0].has_value());
  EXPECT_EQ(two[0]->shape(), (nd::Shape{3, 3}));
  EXPECT_EQ(two[0]->toVector<float>(), (std::vector<float>{1, 1, 1, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(two[1]->toVector<float>(), (std::vector<float>{0, 0, 0, 0, 0, 0, 2, 2, 2}));
  two.filter(nd::fromVector(std::vector<std::int64_t>{2}, {1}));
  EXPECT_EQ(two.batchSize(), 1);
  EXPECT_EQ(two[1]->toVector<float>(), (std::vector<float>{2, 2, 2}));
}

TEST(CacheArrays, SpeculativeCheckpoint) {
  MambaCache cache(std::vector<std::int64_t>{5});
  EXPECT_FALSE(cache.restoreSpeculativeCheckpoint());
  cache.setSlot(0, filled({1, 3}, 1));
  cache.setSlot(1, filled({1, 3}, 1));
  cache.setOffset(4);
  cache.saveSpeculativeCheckpoint(filled({1, 3}, 7), filled({1, 3}, 8), 2);
  EXPECT_TRUE(cache.hasSpeculativeCheckpoint());
  EXPECT_FALSE(std::dynamic_pointer_cast<MambaCache>(cache.copy())->hasSpeculativeCheckpoint());
  cache.setSlot(0, filled({1, 3}, 9));
  cache.setOffset(10);
  EXPECT_TRUE(cache.restoreSpeculativeCheckpoint());
  EXPECT_EQ(cache.leftPaddingValues(), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(cache.offset(), 4);
  EXPECT_EQ(cache[0]->toVector<float>(), (std::vector<float>{7, 7, 7}));
  EXPECT_FALSE(cache.restoreSpeculativeCheckpoint());
}

// Records inputs numbered from `first` (one channel, value = position + 1).
void recordInputs(RewindableConvolutionCache& cache, std::int64_t first, std::int64_t count) {
  const nd::Array input =
      nd::arange(static_cast<double>(first + 1), static_cast<double>(first + count + 1), 1, nd::Dtype::float32)
          .reshape({1, count, 1});
  const nd::Array initial = cache[0] ? *cache[0] : nd::zeros({1, cache.stateLength(), 1});
  const nd::Array history = nd::concatenate({initial, input}, 1);
  const nd::Array current = nd::sliceAxis(history, 1, history.dim(1) - cache.stateLength(), history.dim(1));
  cache.record(input, initial, current);
}

TEST(CacheRewindableConvolution, RecordAndTrim) {
  RewindableConvolutionCache long_(3, 64);
  recordInputs(long_, 0, 100);
  EXPECT_EQ(long_[1]->dim(1), 67);
  EXPECT_EQ(long_.offset(), 100);
  EXPECT_EQ(long_.maxTrimCount(), 64);

  RewindableConvolutionCache cache(3, 64);
  EXPECT_EQ(cache.metaState(), (std::vector<std::string>{"0", "3", "64", "2", ""}));
  recordInputs(cache, 0, 2);
  EXPECT_EQ(cache[1]->dim(1), 5);
  EXPECT_EQ(cache.maxTrimCount(), 2);
  EXPECT_EQ(cache.trim(5), 0);
  EXPECT_EQ(cache.trim(0), 0);
  EXPECT_EQ(cache.trim(-1), 0);
  EXPECT_EQ(cache.offset(), 2);
  EXPECT_EQ(cache.trim(2), 2);
  EXPECT_EQ(cache[0]->toVector<float>(), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(cache.offset(), 0);

  EXPECT_TRUE(cache.isTrimmableAfter(0));
  EXPECT_TRUE(cache.isTrimmableAfter(64));
  EXPECT_FALSE(cache.isTrimmableAfter(65));
  EXPECT_FALSE(cache.isTrimmableAfter(-1));
}

TEST(CacheRewindableConvolution, Restore) {
  RewindableConvolutionCache cache(3, 4);
  recordInputs(cache, 0, 5);
  const auto restored = std::dynamic_pointer_cast<RewindableConvolutionCache>(
      RewindableConvolutionCache::restore(cache.state(), cache.metaState()));
  EXPECT_EQ(restored->offset(), 5);
  EXPECT_EQ(restored->maxTrimCount(), cache.maxTrimCount());
  const auto empty = std::dynamic_pointer_cast<RewindableConvolutionCache>(
      RewindableConvolutionCache::restore({}, {"0", "3", "64", "2", ""}));
  EXPECT_FALSE((*empty)[0].has_value());
  EXPECT_FALSE((*empty)[1].has_value());

  const std::string metadata = "Corrupt prompt cache: invalid RewindableConvolutionCache state or metadata.";
  const std::string slots = "Corrupt prompt cache: invalid RewindableConvolutionCache slots.";
  const nd::Array a = nd::zeros({1, 3, 1});
  struct Bad {
    std::vector<nd::Array> state;
    std::vector<std::string> meta;
    std::string message;
  };
  for (const Bad& bad : std::vector<Bad>{{{}, {"0", "3", "64", "2"}, metadata},
                                         {{}, {"0", "3", "64", "3", ""}, metadata},
                                         {{}, {"0", "0", "64", "2", ""}, metadata},
                                         {{nd::zeros({1, 1, 3, 1})}, {"0", "3", "64", "2", "0"}, metadata},
                                         {{a, a}, {"0", "3", "64", "2", "0"}, slots},
                                         {{a, a}, {"0", "3", "64", "2", "0,2"}, slots}}) {
    try {
      RewindableConvolutionCache::restore(bad.state, bad.meta);
      ADD_FAILURE() << bad.message;
    } catch (const KVCacheError& error) {
      EXPECT_EQ(error.message(), bad.message);
    }
  }
}

}  // namespace
}  // namespace zizezuderar
