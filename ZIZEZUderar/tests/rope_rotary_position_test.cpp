// Choosing the rotary call from an offset or a cache.
#include "ZIZEZUderar/rope/RotaryPosition.h"

#include "array/Ops.h"
#include "array/Random.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

// A rotary layer that records which call it got and with what start.
class RecordingRoPE final : public nd::nn::Module, public nd::nn::OffsetLayer, public nd::nn::ArrayOffsetLayer {
 public:
  nd::Array operator()(const nd::Array& x, std::int64_t offset) const override {
    calls.push_back("scalar " + std::to_string(offset));
    return x;
  }
  nd::Array operator()(const nd::Array& x, const nd::Array& offsets) const override {
    calls.push_back("array " + std::to_string(offsets.size()));
    return x;
  }
  mutable std::vector<std::string> calls;
};

// Sequences at their own positions; everything else of a cache is unused.
class PositionedCache final : public BatchPositionedKVCache {
 public:
  explicit PositionedCache(nd::Array positions) : positions_(std::move(positions)) {}
  nd::Array batchOffsets() const override { return positions_; }
  std::string typeName() const override { return "PositionedCache"; }
  std::vector<nd::Array> innerState() const override { return {}; }
  std::int64_t offset() const override { return 0; }
  std::optional<std::int64_t> maxSize() const override { return std::nullopt; }
  KeyValues update(const nd::Array& keys, const nd::Array& values) override { return {keys, values}; }
  std::vector<nd::Array> state() const override { return {}; }
  void setState(std::vector<nd::Array>) override {}
  std::vector<std::string> metaState() const override { return {}; }
  void setMetaState(std::vector<std::string>) override {}
  bool isTrimmable() const override { return false; }
  std::int64_t trim(std::int64_t) override { return 0; }
  nd::fast::MaskMode makeMask(std::int64_t, std::optional<std::int64_t>, bool) const override {
    return nd::fast::MaskMode::none();
  }
  std::shared_ptr<KVCache> copy() const override { return std::make_shared<PositionedCache>(positions_); }

 private:
  nd::Array positions_;
};

TEST(RotaryPositionTest, PicksTheCallFromTheOffset) {
  const RecordingRoPE rope;
  const nd::Array x = nd::zeros({2, 1, 3, 4});
  applyRotaryPosition(rope, x, std::optional<RoPEOffset>());
  applyRotaryPosition(rope, x, RoPEOffset::scalar(7));
  applyRotaryPosition(rope, x, RoPEOffset::batch(nd::fromVector(std::vector<std::int32_t>{4, 4}, {2})));
  applyRotaryPosition(rope, x, static_cast<const KVCache*>(nullptr));
  BaseKVCache cache;
  cache.setOffset(12);
  applyRotaryPosition(rope, x, &cache);
  EXPECT_EQ(rope.calls, (std::vector<std::string>{"scalar 0", "scalar 7", "array 2", "scalar 0", "scalar 12"}));
}

TEST(RotaryPositionTest, NoOffsetRotatesLikePositionZero) {
  const nd::nn::RoPE rope(8);
  nd::random::seed(21);
  const nd::Array x = nd::random::normal({1, 2, 3, 8});
  const nd::Array fromNothing = applyRotaryPosition(rope, x, static_cast<const KVCache*>(nullptr));
  EXPECT_TRUE(nd::arrayEqual(fromNothing, applyRotaryPosition(rope, x, RoPEOffset::scalar(0))));
  EXPECT_TRUE(nd::arrayEqual(fromNothing, applyRotaryPosition(rope, x, std::optional<RoPEOffset>())));
  BaseKVCache cache;
  cache.setOffset(5);
  EXPECT_TRUE(nd::arrayEqual(applyRotaryPosition(rope, x, &cache), rope(x, 5)));
}

TEST(RotaryPositionTest, BatchPositionedCachesHandOutFreshCopiesOfTheirPositions) {
  nd::Array positions = nd::fromVector(std::vector<std::int64_t>{3, 9}, {2});
  const PositionedCache cache(positions);
  const RoPEOffset first = cache.ropeOffset(), second = cache.ropeOffset();
  ASSERT_TRUE(first.isBatch());
  EXPECT_TRUE(nd::arrayEqual(first.batchValue(), positions));
  EXPECT_TRUE(nd::arrayEqual(first.batchValue(), second.batchValue()));
  // Changing the cache's array afterwards leaves offsets already read alone.
  positions.indexPut({nd::Slice(0, 1)}, nd::fromVector(std::vector<std::int64_t>{100}, {1}));
  EXPECT_EQ(first.batchValue().toVector<std::int64_t>(), (std::vector<std::int64_t>{3, 9}));
  EXPECT_EQ(cache.ropeOffset().batchValue().toVector<std::int64_t>(), (std::vector<std::int64_t>{100, 9}));
}

}  // namespace
}  // namespace zizezuderar
