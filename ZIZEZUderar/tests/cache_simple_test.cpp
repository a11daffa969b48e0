// The simple and chunked caches: growth by whole steps, trimming, stored
// form, copies and the metadata integers.
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/ChunkedKVCache.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "ZIZEZUderar/testing/AttentionSequences.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::randomArray;

KeyValues tokens(std::int64_t n, std::uint64_t seed = 1, std::int64_t headDim = 8) {
  return {randomArray({1, 2, n, headDim}, seed), randomArray({1, 2, n, headDim}, seed + 100)};
}

std::int64_t capacity(const KVCacheSimple& cache) { return cache.keys() ? cache.keys()->dim(2) : 0; }

TEST(CacheSimple, GrowthAndTrimTable) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> updates;  // positive: tokens added; negative: trimmed
    std::int64_t offset;
    std::int64_t capacity;
  };
  const std::vector<Case> cases{
      {"one token", {1}, 1, 256},
      {"exactly one step, then one more", {256, 1}, 257, 512},
      {"300 tokens", {300}, 300, 512},
      {"trim keeps the capacity", {300, -50}, 250, 512},
      {"after a trim the partial step is cut first", {300, -50, 300}, 550, 762},
      {"trim beyond the offset", {5, -10}, 0, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KVCacheSimple cache;
    for (std::int64_t update : c.updates) {
      if (update > 0) {
        const KeyValues step = tokens(update);
        const KeyValues seen = cache.update(step.keys, step.values);
        EXPECT_EQ(seen.keys.dim(2), cache.offset());
      } else {
        const std::int64_t before = cache.offset();
        EXPECT_EQ(cache.trim(-update), std::min(before, -update));
      }
    }
    EXPECT_EQ(cache.offset(), c.offset);
    EXPECT_EQ(capacity(cache), c.capacity);
    if (!cache.state().empty()) {
      EXPECT_EQ(cache.state()[0].dim(2), c.offset);
    }
  }
}

TEST(CacheSimple, TrimmedPositionsAreOverwritten) {
  KVCacheSimple cache;
  const KeyValues first = tokens(4, 1);
  cache.update(first.keys, first.values);
  cache.trim(2);
  const KeyValues replacement = tokens(1, 9);
  const KeyValues seen = cache.update(replacement.keys, replacement.values);
  EXPECT_TRUE(nd::arrayEqual(nd::sliceAxis(seen.keys, 2, 0, 2), nd::sliceAxis(first.keys, 2, 0, 2)));
  EXPECT_TRUE(nd::arrayEqual(nd::sliceAxis(seen.keys, 2, 2, 3), replacement.keys));
}

TEST(CacheSimple, StoredFormAndRestore) {
  KVCacheSimple empty;
  EXPECT_TRUE(empty.state().empty());
  EXPECT_EQ(empty.metaState(), std::vector<std::string>{""});
  EXPECT_EQ(KVCacheSimple::restore({}, {""})->offset(), 0);

  KVCacheSimple cache;
  const KeyValues step = tokens(10);
  cache.update(step.keys, step.values);
  const auto restored = KVCacheSimple::restore(cache.state(), cache.metaState());
  EXPECT_EQ(restored->offset(), 10);
  EXPECT_TRUE(nd::arrayEqual(restored->currentKeyValues()->keys, step.keys));

  struct Bad {
    std::vector<nd::Array> state;
    std::vector<std::string> meta;
    const char* message;
  };
  const char* shape = "Corrupt prompt cache: invalid KVCacheSimple state or metadata shape.";
  for (const Bad& bad : std::vector<Bad>{
           {{nd::zeros({2, 3, 4}), nd::zeros({2, 3, 4})}, {""}, shape},
           {{nd::zeros({1, 1, 1, 1})}, {""}, shape},
           {{}, {"", ""}, shape},
           {{}, {"x"}, "Corrupt prompt cache: KVCacheSimple metadata must contain its single empty placeholder."},
       }) {
    try {
      KVCacheSimple::restore(bad.state, bad.meta);
      ADD_FAILURE() << "restored " << bad.message;
    } catch (const KVCacheError& error) {
      EXPECT_EQ(error.message(), bad.message);
    }
  }
}

TEST(CacheSimple, CopyIsIndependentAndTight) {
  KVCacheSimple cache;
  const KeyValues step = tokens(300);
  cache.update(step.keys, step.values);
  auto copied = std::dynamic_pointer_cast<KVCacheSimple>(cache.copy());
  ASSERT_TRUE(copied);
  EXPECT_EQ(capacity(*copied), 300);
  // Trimming and writing into the copy leaves the source untouched.
  copied->trim(1);
  const KeyValues other = tokens(1, 42);
  copied->update(other.keys, other.values);
  EXPECT_TRUE(nd::arrayEqual(cache.currentKeyValues()->keys, step.keys));
  const KeyValues more = tokens(1, 43);
  KVCacheSimple fresh;
  fresh.setState({nd::copy(step.keys), nd::copy(step.values)});
  auto grown = fresh.copy();
  grown->update(more.keys, more.values);
  EXPECT_EQ(capacity(static_cast<KVCacheSimple&>(*grown)), 556);
  EXPECT_NE(cache.debugDescription().find("KVCacheSimple 0x"), std::string::npos);
  EXPECT_NE(cache.debugDescription().find(", offset: 300, step: 256, keys: [1, 2, 512, 8], values: [1, 2, 512, 8]"),
            std::string::npos);
}

TEST(CacheChunked, FrontTrimmingKeepsCounting) {
  ChunkedKVCache cache(128);
  const KeyValues first = tokens(1);
  cache.update(first.keys, first.values);
  EXPECT_EQ(cache.keys()->dim(2), 256);
  cache.maybeTrimFront();
  EXPECT_EQ(cache.startPosition(), 128);
  EXPECT_EQ(cache.keys()->dim(2), 128);
  EXPECT_EQ(cache.offset(), 1);

  ChunkedKVCache large(std::nullopt);
  const KeyValues block = tokens(300);
  large.update(block.keys, block.values);
  EXPECT_EQ(large.keys()->dim(2), 512);
  large.maybeTrimFront();
  EXPECT_EQ(large.startPosition(), 0);
  EXPECT_EQ(large.metaState(), (std::vector<std::string>{"None", "0"}));

  // startPosition 100, offset 300, a 256-position buffer: the next token
  // lands at buffer index 200.
  ChunkedKVCache shifted(std::nullopt);
  shifted.setState({nd::zeros({1, 2, 256, 8}), nd::zeros({1, 2, 256, 8})});
  shifted.setMetaState({"None", "100"});
  shifted.setOffset(300);
  const KeyValues next = tokens(1, 5);
  const KeyValues seen = shifted.update(next.keys, next.values);
  EXPECT_EQ(seen.keys.dim(2), 201);
  EXPECT_TRUE(nd::arrayEqual(nd::sliceAxis(seen.keys, 2, 200, 201), next.keys));
  EXPECT_EQ(shifted.trim(1000), 201);

  auto copied = std::dynamic_pointer_cast<ChunkedKVCache>(cache.copy());
  EXPECT_EQ(copied->offset(), cache.offset());
  EXPECT_EQ(copied->startPosition(), 128);
  EXPECT_EQ(copied->chunkSize(), 128);
}

TEST(CacheChunked, Restore) {
  const auto restored = ChunkedKVCache::restore({nd::zeros({1, 2, 6, 8}), nd::zeros({1, 2, 6, 8})}, {"None", "0"});
  EXPECT_EQ(restored->offset(), 6);
  const std::string shape = "Corrupt prompt cache: invalid ChunkedKVCache state or metadata shape.";
  const std::string integers = "Corrupt prompt cache: ChunkedKVCache metadata must contain integers.";
  struct Bad {
    std::vector<nd::Array> state;
    std::vector<std::string> meta;
    std::string message;
  };
  for (const Bad& bad : std::vector<Bad>{{{nd::zeros({1, 2, 6, 8})}, {"None", "0"}, shape},
                                         {{}, {"None", "0", "1"}, shape},
                                         {{nd::zeros({2, 6, 8}), nd::zeros({2, 6, 8})}, {"None", "0"}, shape},
                                         {{}, {"12a", "0"}, integers},
                                         {{}, {"12", "x"}, integers}}) {
    try {
      ChunkedKVCache::restore(bad.state, bad.meta);
      ADD_FAILURE() << "restored";
    } catch (const KVCacheError& error) {
      EXPECT_EQ(error.message(), bad.message);
    }
  }
}

TEST(PromptCacheInteger, Syntax) {
  EXPECT_EQ(promptCacheInteger("+7", "X"), 7);
  EXPECT_EQ(promptCacheInteger("-3", "X"), -3);
  EXPECT_EQ(promptCacheInteger("-9223372036854775808", "X"), INT64_MIN);
  for (const char* bad : {"", "+", " 1", "1 ", "+-1", "12345678901234567890", "0x1"}) {
    SCOPED_TRACE(bad);
    try {
      promptCacheInteger(bad, "ChunkedKVCache");
      ADD_FAILURE();
    } catch (const KVCacheError& error) {
      EXPECT_EQ(error.message(), "Corrupt prompt cache: ChunkedKVCache metadata must contain integers.");
    }
  }
}

}  // namespace
}  // namespace zizezuderar
