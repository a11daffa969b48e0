// The rotating cache (ring buffer with a kept prefix and a rewind reserve),
// its masks, stored form and copies, the staged cache of a speculative
// round, and attention through both against the full-sequence reference.
#include <gtest/gtest.h>

#include "ZIZEZUderar/attention/AttentionWithCache.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cache/RotatingStagedKVCache.h"
#include "ZIZEZUderar/testing/AttentionSequences.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::attendThroughCache;
using testing::fullAttention;
using testing::makeSequence;
using testing::maxDifference;

// Token t has every key and value element equal to t + 1, so a buffer's
// contents can be read back as token numbers.
KeyValues numbered(std::int64_t first, std::int64_t count) {
  const nd::Array ids =
      nd::arange(static_cast<double>(first + 1), static_cast<double>(first + count + 1), 1, nd::Dtype::float32);
  const nd::Array block = nd::broadcastTo(ids.reshape({1, 1, count, 1}), {1, 1, count, 2});
  return {block, block};
}

std::vector<float> tokenIds(const nd::Array& keys) {
  return nd::sliceAxis(keys, 3, 0, 1).reshape({-1}).toVector<float>();
}

void feed(KVCache& cache, std::int64_t& next, const std::vector<std::int64_t>& blocks) {
  for (const std::int64_t count : blocks) {
    const KeyValues step = numbered(next, count);
    cache.update(step.keys, step.values);
    next += count;
  }
}

TEST(CacheRotating, RingTable) {
  struct Case {
    const char* name;
    std::int64_t maxSize, keep, reserve;
    std::vector<std::int64_t> blocks;
    std::int64_t offset, idx, evicted;
    bool wrapped;
    std::vector<float> buffer;  // token numbers in buffer order
  };
  const std::vector<Case> cases{
      {"window 4, six tokens", 4, 0, 0, {1, 1, 1, 1, 1, 1}, 6, 2, 2, true, {5, 6, 3, 4}},
      {"kept prefix of 2", 4, 2, 0, {1, 1, 1, 1, 1}, 5, 3, 1, true, {1, 2, 5, 4}},
      {"block longer than the window", 4, 0, 0, {10}, 10, 10, 0, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"block, then a token trims back and rotates", 4, 0, 0, {10, 1}, 11, 1, 7, true, {11, 8, 9, 10}},
      {"block after wrapping restores temporal order", 4, 0, 0, {1, 1, 1, 1, 1, 2}, 7, 5, 2, false, {3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RotatingKVCache cache(c.maxSize, c.keep, 256, c.reserve);
    std::int64_t next = 0;
    feed(cache, next, c.blocks);
    EXPECT_EQ(cache.offset(), c.offset);
    EXPECT_EQ(cache.idx(), c.idx);
    EXPECT_EQ(cache.evictedTokenCount(), c.evicted);
    EXPECT_EQ(cache.wrapped(), c.wrapped);
    EXPECT_EQ(tokenIds(*cache.keys()), c.buffer);
  }
}

TEST(CacheRotating, SingleTokensReturnTheWindow) {
  RotatingKVCache cache(4, 0, 256, 0);
  std::int64_t next = 0;
  feed(cache, next, {1, 1, 1, 1});
  EXPECT_EQ(cache.idx(), 4);
  const KeyValues fifth = numbered(4, 1);
  const KeyValues seen = cache.update(fifth.keys, fifth.values);
  EXPECT_EQ(seen.keys.dim(2), 4);
  EXPECT_EQ(cache.wrappedFlag(), true);
  EXPECT_EQ(tokenIds(cache.temporalOrder(*cache.keys())), (std::vector<float>{2, 3, 4, 5}));
}

TEST(CacheRotating, ReserveAndTrimming) {
  // Reserve 3, window 4: attention sees at most 4 positions though up to 7
  // are held.
  RotatingKVCache cache(4, 0, 256, 3);
  std::int64_t next = 0;
  for (int i = 0; i < 9; ++i) {
    const KeyValues step = numbered(next++, 1);
    EXPECT_LE(cache.update(step.keys, step.values).keys.dim(2), 4);
  }
  EXPECT_TRUE(cache.wrapped());
  EXPECT_EQ(cache.maxTrimCount(), 7 - 4);
  EXPECT_FALSE(cache.isTrimmable());
  EXPECT_EQ(tokenIds(cache.currentKeyValues()->keys), (std::vector<float>{6, 7, 8, 9}));
  // An evicting cache can still be trimmed by up to R − keep.
  EXPECT_EQ(cache.trim(3), 3);
  EXPECT_FALSE(cache.wrapped());
  EXPECT_EQ(cache.offset(), 6);
  EXPECT_EQ(tokenIds(*cache.keys()), (std::vector<float>{3, 4, 5, 6}));

  RotatingKVCache fresh(4, 0, 256, 3);
  EXPECT_TRUE(fresh.isTrimmableAfter(6));
  EXPECT_FALSE(fresh.isTrimmableAfter(7));
  EXPECT_FALSE(fresh.isTrimmableAfter(-1));

  // Trimming a wrapped ring without a reserve leaves it in temporal order.
  RotatingKVCache ring(4, 0, 256, 0);
  next = 0;
  feed(ring, next, {1, 1, 1, 1, 1, 1});
  EXPECT_EQ(ring.trim(3), 3);
  EXPECT_FALSE(ring.wrapped());
  EXPECT_EQ(ring.offset(), 3);
  EXPECT_EQ(tokenIds(*ring.keys()), (std::vector<float>{3}));

  // A kept prefix of an evicting cache is never trimmed.
  RotatingKVCache kept(4, 2, 256, 0);
  next = 0;
  feed(kept, next, {1, 1, 1, 1, 1, 1});
  EXPECT_EQ(kept.trim(10), 2);
  EXPECT_EQ(tokenIds(*kept.keys()), (std::vector<float>{1, 2}));
}

TEST(CacheRotating, MaskTable) {
  using Kind = nd::fast::MaskMode::Kind;
  RotatingKVCache cache(4, 0, 256, 0);
  std::int64_t next = 0;
  EXPECT_EQ(cache.makeMask(1, std::nullopt, false).kind(), Kind::none);
  EXPECT_EQ(cache.makeMask(1, 4, false).kind(), Kind::none);
  feed(cache, next, {1, 1, 1, 1, 1});
  ASSERT_EQ(cache.idx(), 1);
  const nd::fast::MaskMode windowThree = cache.makeMask(1, 3, false);
  ASSERT_EQ(windowThree.kind(), Kind::array);
  EXPECT_EQ(windowThree.masks().front().toVector<bool>(), (std::vector<bool>{true, true, false, true}));

  RotatingKVCache prefixed(4, 2, 256, 0);
  next = 0;
  feed(prefixed, next, {1, 1, 1});
  const nd::fast::MaskMode twoTokens = prefixed.makeMask(2, std::nullopt, false);
  ASSERT_EQ(twoTokens.kind(), Kind::array);
  EXPECT_EQ(twoTokens.masks().front().shape(), (nd::Shape{2, 5}));
  EXPECT_EQ(twoTokens.masks().front().toVector<bool>(),
            (std::vector<bool>{true, true, true, true, false, true, true, false, true, true}));
  EXPECT_EQ(RotatingKVCache(8, 0, 256, 0).makeMask(3, std::nullopt, false).kind(), Kind::causal);
}

TEST(CacheRotating, StoredFormRestoreAndCopy) {
  RotatingKVCache fresh(1024, 2, 256, 0);
  EXPECT_EQ(fresh.metaState(), (std::vector<std::string>{"2", "1024", "256", "0", "0", "modelNative", "false"}));
  EXPECT_EQ(fresh.debugDescription(), "RotatingKVCache offset: 0, maxSize: 1024, keep: 2, idx: 0, wrapped: false");

  RotatingKVCache cache(4, 0, 256, 8);
  cache.setCapacityOrigin(CapacityOrigin::requested);
  std::int64_t next = 0;
  feed(cache, next, {3, 1});
  const auto copied = std::dynamic_pointer_cast<RotatingKVCache>(cache.copy());
  EXPECT_EQ(copied->metaState(), cache.metaState());
  EXPECT_EQ(copied->metaState().back(), "8");
  feed(*copied, next, {1});
  EXPECT_EQ(cache.offset(), 4);

  const auto restored =
      std::dynamic_pointer_cast<RotatingKVCache>(RotatingKVCache::restore(cache.state(), cache.metaState()));
  EXPECT_EQ(restored->rewindCapacity(), 8);
  EXPECT_EQ(restored->capacityOrigin(), CapacityOrigin::requested);
  EXPECT_EQ(tokenIds(restored->currentKeyValues()->keys), tokenIds(cache.currentKeyValues()->keys));

  // The older five-text layout leaves the wrapped state to be derived.
  RotatingKVCache ring(4, 0, 256, 0);
  next = 0;
  feed(ring, next, {1, 1, 1, 1, 1});
  std::vector<std::string> older = ring.metaState();
  older.resize(5);
  const auto derived = std::dynamic_pointer_cast<RotatingKVCache>(RotatingKVCache::restore(ring.state(), older));
  EXPECT_FALSE(derived->wrappedFlag().has_value());
  EXPECT_TRUE(derived->wrapped());

  struct Bad {
    std::vector<std::string> meta;
    std::string message;
  };
  for (const Bad& bad : std::vector<Bad>{
           {{"0", "4", "256", "0"}, "Corrupt prompt cache: invalid RotatingKVCache state or metadata shape."},
           {{"0", "None", "256", "0", "0"}, "Corrupt prompt cache: RotatingKVCache metadata must contain integers."},
           {{"0", "4", "256", "0", "0", "Model"},
            "Corrupt prompt cache: invalid RotatingKVCache capacity origin 'Model'."},
           {{"0", "4", "256", "0", "0", "requested", "yes"},
            "Corrupt prompt cache: invalid RotatingKVCache wrapped flag 'yes'."},
           {{"0", "4", "256", "0", "0", "requested", "true", "-1"}, "Corrupt prompt cache: invalid rewind capacity."},
           {{"0", "9223372036854775807", "256", "0", "0", "requested", "true", "1"},
            "Corrupt prompt cache: invalid rewind capacity."}}) {
    try {
      RotatingKVCache::restore({}, bad.meta);
      ADD_FAILURE() << bad.message;
    } catch (const KVCacheError& error) {
      EXPECT_EQ(error.message(), bad.message);
    }
  }
  EXPECT_THROW(cache.toQuantized(64, 4), KVCacheError);
}

TEST(CacheRotating, WideWindowEqualsSimple) {
  const auto sequence = makeSequence(20);
  KVCacheSimple simple;
  RotatingKVCache rotating(32, 0, 4, 0);
  const nd::Array simpleOut = attendThroughCache(simple, sequence, {6});
  const nd::Array rotatingOut = attendThroughCache(rotating, sequence, {6});
  EXPECT_LT(maxDifference(simpleOut, rotatingOut), 1e-5);
  EXPECT_LT(maxDifference(rotatingOut, fullAttention(sequence)), 1e-4);
}

TEST(CacheRotating, NarrowWindowEqualsWindowedAttention) {
  const auto sequence = makeSequence(20);
  struct Case {
    const char* name;
    std::int64_t keep, reserve;
    std::vector<std::int64_t> blocks;
  };
  for (const Case& c : std::vector<Case>{{"single tokens", 0, 0, {}},
                                         {"prompt then tokens", 0, 0, {7}},
                                         {"with a reserve", 0, 3, {}},
                                         {"reserve, prompt then tokens", 0, 3, {7}}}) {
    SCOPED_TRACE(c.name);
    RotatingKVCache cache(5, c.keep, 256, c.reserve);
    EXPECT_LT(maxDifference(attendThroughCache(cache, sequence, c.blocks), fullAttention(sequence, 5)), 1e-4);
  }
}

TEST(CacheRotatingStaged, PresentationCommitAndAttention) {
  auto live = std::make_shared<RotatingKVCache>(4, 0, 256, 0);
  RotatingStagedKVCache empty(live);
  const KeyValues three = numbered(0, 3);
  EXPECT_EQ(tokenIds(empty.update(three.keys, three.values).keys), (std::vector<float>{1, 2, 3}));

  std::int64_t next = 0;
  auto window = std::make_shared<RotatingKVCache>(4, 0, 256, 0);
  feed(*window, next, std::vector<std::int64_t>(10, 1));
  RotatingStagedKVCache staged(window);
  const KeyValues block = numbered(next, 5);
  EXPECT_EQ(tokenIds(staged.update(block.keys, block.values).keys), (std::vector<float>{8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(staged.offset(), 15);
  EXPECT_EQ(tokenIds(staged.state()[0]), tokenIds(window->state()[0]));
  staged.commit(2);
  EXPECT_EQ(window->offset(), 12);
  EXPECT_EQ(staged.stagedCount(), 0);
  // A block write keeps window − 1 earlier positions beside the new ones.
  EXPECT_EQ(tokenIds(window->currentKeyValues()->keys), (std::vector<float>{8, 9, 10, 11, 12}));

  auto prefixed = std::make_shared<RotatingKVCache>(4, 2, 256, 0);
  next = 0;
  feed(*prefixed, next, std::vector<std::int64_t>(10, 1));
  RotatingStagedKVCache withPrefix(prefixed);
  const KeyValues one = numbered(next, 1);
  EXPECT_EQ(tokenIds(withPrefix.update(one.keys, one.values).keys), (std::vector<float>{1, 2, 10, 11}));
  withPrefix.commit(0);
  EXPECT_EQ(prefixed->offset(), 10);
  EXPECT_THROW(RotatingStagedKVCache::restore({}, {}), KVCacheError);

  // A verification block attended through the staged cache sees what the
  // windowed full sequence sees.
  const auto sequence = makeSequence(12);
  auto attended = std::make_shared<RotatingKVCache>(4, 0, 256, 0);
  attendThroughCache(*attended, sequence.positions(0, 8));
  RotatingStagedKVCache round(attended);
  const auto verify = sequence.positions(8, 11);
  const nd::Array out = attentionWithCacheUpdate(verify.queries, verify.keys, verify.values, &round, verify.scale,
                                                 round.makeMask(3, std::nullopt, false));
  EXPECT_LT(maxDifference(out, nd::sliceAxis(fullAttention(sequence, 4), 2, 8, 11)), 1e-4);
}

}  // namespace
}  // namespace zizezuderar
