// Additive bidirectional masks, plain and windowed.
#include "ZIZEZUderar/attention/BidirectionalMasks.h"

#include "array/Ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zizezuderar {
namespace {

constexpr float kMasked = -std::numeric_limits<float>::infinity();

TEST(BidirectionalMasksTest, WindowedRowsHideKeysFromTheWindowOn) {
  struct Case {
    std::int64_t queries, keys, window;
    std::vector<float> row;
  };
  const Case cases[] = {
      {2, 5, 2, {0, 0, kMasked, kMasked, kMasked}},
      {1, 3, 3, {0, 0, 0}},
      {1, 3, 9, {0, 0, 0}},
      {3, 3, 0, {kMasked, kMasked, kMasked}},
      {1, 2, -4, {kMasked, kMasked}},
      {2, 0, 1, {}},
      {2, 0, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.keys) + " keys, window " + std::to_string(c.window));
    const nd::Array mask = createBidirectionalSlidingWindowMask(c.queries, c.keys, c.window, nd::Dtype::float32);
    ASSERT_EQ(mask.shape(), (nd::Shape{c.queries, c.keys}));
    const std::vector<float> values = mask.toVector<float>();
    for (std::int64_t q = 0; q < c.queries; ++q) {
      for (std::int64_t k = 0; k < c.keys; ++k) EXPECT_EQ(values[std::size_t(q * c.keys + k)], c.row[std::size_t(k)]);
    }
  }
}

TEST(BidirectionalMasksTest, KeepTheRequestedElementType) {
  const nd::Array plain = createBidirectionalMask(3, 4, nd::Dtype::float16);
  EXPECT_EQ(plain.dtype(), nd::Dtype::float16);
  EXPECT_EQ(plain.shape(), (nd::Shape{3, 4}));
  EXPECT_TRUE(nd::arrayEqual(plain.astype(nd::Dtype::float32), nd::zeros({3, 4})));
  const nd::Array windowed = createBidirectionalSlidingWindowMask(2, 4, 1, nd::Dtype::bfloat16);
  EXPECT_EQ(windowed.dtype(), nd::Dtype::bfloat16);
  EXPECT_EQ(windowed.astype(nd::Dtype::float32).toVector<float>(),
            (std::vector<float>{0, kMasked, kMasked, kMasked, 0, kMasked, kMasked, kMasked}));
  EXPECT_THROW(createBidirectionalSlidingWindowMask(1, std::int64_t(1) << 32, 4, nd::Dtype::float32),
               std::invalid_argument);
}

}  // namespace
}  // namespace zizezuderar
