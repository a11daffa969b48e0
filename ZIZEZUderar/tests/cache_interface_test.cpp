// The base cache's defaults, the functions over a list of caches, and the
// attention mask rules.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ZIZEZUderar/cache/AttentionMask.h"
#include "ZIZEZUderar/cache/KVCache.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

// A base-derived cache that records prepare/finalize calls and can claim to
// be trimmable.
class RecordingCache final : public BaseKVCache {
 public:
  explicit RecordingCache(bool trimmable = false) : trimmable_(trimmable) {}
  std::string typeName() const override { return "RecordingCache"; }
  bool isTrimmable() const override { return trimmable_; }
  void prepare(const std::optional<std::vector<std::int64_t>>& lengths) override { prepared = lengths.has_value(); }
  void finalize() override { finalized = true; }

  bool prepared = false;
  bool finalized = false;

 private:
  bool trimmable_;
};

std::vector<bool> boolsOf(const nd::Array& array) { return array.toVector<bool>(); }

TEST(CacheInterface, BaseDefaults) {
  RecordingCache plain;
  plain.setOffset(7);
  EXPECT_EQ(plain.maxTrimCount(), 0);
  EXPECT_FALSE(plain.isTrimmableAfter(3));
  EXPECT_TRUE(plain.ropeOffset().isScalar());
  EXPECT_EQ(plain.ropeOffset().scalarValue(), 7);
  EXPECT_EQ(plain.metaState(), std::vector<std::string>{""});
  plain.setMetaState(plain.metaState());
  plain.setState({});
  EXPECT_EQ(plain.trim(3), 0);

  RecordingCache trimmable(true);
  trimmable.setOffset(7);
  EXPECT_EQ(trimmable.maxTrimCount(), 7);
  EXPECT_TRUE(trimmable.isTrimmableAfter(100));
}

TEST(CacheInterface, BaseRestoreNamesTheClass) {
  try {
    BaseKVCache::restore({}, {""});
    FAIL() << "restore succeeded";
  } catch (const KVCacheError& error) {
    EXPECT_EQ(error.message(), "BaseKVCache cannot be restored from a prompt cache file");
  }
}

TEST(CacheInterface, CanTrimPromptCache) {
  KVCacheArray none;
  EXPECT_TRUE(canTrimPromptCache(none));
  KVCacheArray mixed{std::make_shared<RecordingCache>(true), std::make_shared<RecordingCache>(false)};
  EXPECT_FALSE(canTrimPromptCache(mixed));
}

TEST(CacheInterface, WithPreparedCacheBracketsTheBody) {
  auto first = std::make_shared<RecordingCache>();
  auto second = std::make_shared<RecordingCache>();
  KVCacheArray caches{first, second};

  EXPECT_EQ(withPreparedCache(caches, std::nullopt, [](KVCacheArray&) { return 3; }), 3);
  EXPECT_FALSE(first->prepared);
  EXPECT_FALSE(first->finalized);

  EXPECT_THROW(withPreparedCache(caches, std::vector<std::int64_t>{4, 2},
                                 [](KVCacheArray&) -> int { throw std::runtime_error("body failed"); }),
               std::runtime_error);
  EXPECT_TRUE(first->prepared && second->prepared);
  EXPECT_TRUE(first->finalized && second->finalized);
}

TEST(AttentionMask, CausalMaskTable) {
  // n = 3, offset 0: the lower triangle.
  EXPECT_EQ(boolsOf(createCausalMask(3, 0, std::nullopt, std::nullopt)),
            (std::vector<bool>{1, 0, 0, 1, 1, 0, 1, 1, 1}));
  // n = 2, offset 3: [2, 5].
  const nd::Array offsetMask = createCausalMask(2, 3, std::nullopt, std::nullopt);
  EXPECT_EQ(offsetMask.shape(), (nd::Shape{2, 5}));
  EXPECT_EQ(boolsOf(offsetMask), (std::vector<bool>{1, 1, 1, 1, 0, 1, 1, 1, 1, 1}));
  // Window 2: each row sees itself and the one before.
  EXPECT_EQ(boolsOf(createCausalMask(4, 0, 2, std::nullopt)),
            (std::vector<bool>{1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1}));
  // Lengths [2, 4]: the first sequence never sees columns 2 and 3.
  const nd::Array lengthMask =
      createCausalMask(4, 0, std::nullopt, nd::fromVector(std::vector<std::int32_t>{2, 4}, {2}));
  EXPECT_EQ(lengthMask.shape(), (nd::Shape{2, 1, 4, 4}));
  const std::vector<bool> values = boolsOf(lengthMask);
  for (int row = 0; row < 4; ++row) {
    EXPECT_FALSE(values[row * 4 + 2]);
    EXPECT_FALSE(values[row * 4 + 3]);
  }
  EXPECT_TRUE(values[16 + 3 * 4 + 3]);
}

TEST(AttentionMask, BaseRule) {
  using Kind = nd::fast::MaskMode::Kind;
  EXPECT_EQ(baseAttentionMask(1, 5, 1, true).kind(), Kind::none);
  EXPECT_EQ(baseAttentionMask(8, 3, 8, false).kind(), Kind::causal);
  const nd::fast::MaskMode windowed = baseAttentionMask(8, 3, 7, false);
  ASSERT_EQ(windowed.kind(), Kind::array);
  EXPECT_EQ(windowed.masks().front().shape(), (nd::Shape{8, 11}));
  EXPECT_EQ(baseAttentionMask(4, 0, std::nullopt, true).kind(), Kind::array);
}

TEST(AttentionMask, HiddenStateForms) {
  const nd::Array onePosition = nd::zeros({1, 1, 8});
  const nd::Array fivePositions = nd::zeros({1, 5, 8});
  KVCacheArray empty;
  EXPECT_FALSE(createAttentionMask(onePosition, static_cast<const KVCacheArray*>(nullptr)).has_value());
  const std::optional<nd::Array> mask = createAttentionMask(fivePositions, static_cast<const KVCacheArray*>(nullptr));
  ASSERT_TRUE(mask.has_value());
  EXPECT_TRUE(nd::arrayEqual(*mask, createCausalMask(5, 0, std::nullopt, std::nullopt)));
  EXPECT_EQ(createAttentionMask(onePosition, &empty, true).kind(), nd::fast::MaskMode::Kind::none);
  EXPECT_EQ(createAttentionMask(fivePositions, &empty, false).kind(), nd::fast::MaskMode::Kind::causal);

  KVCacheArray atOffset{std::make_shared<RecordingCache>()};
  static_cast<RecordingCache&>(*atOffset[0]).setOffset(3);
  const nd::fast::MaskMode fromCache = createAttentionMask(fivePositions, &atOffset, true);
  ASSERT_EQ(fromCache.kind(), nd::fast::MaskMode::Kind::array);
  EXPECT_EQ(fromCache.masks().front().shape(), (nd::Shape{5, 8}));
}

}  // namespace
}  // namespace zizezuderar
