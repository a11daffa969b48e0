// Prompt positions of block-diffusion models from the prompt's mask.
#include "ZIZEZUderar/model/BlockDiffusionPrompt.h"
#include "ZIZEZUderar/model/GenerateError.h"

#include "array/Ops.h"

#include <gtest/gtest.h>

namespace zizezuderar {
namespace {

std::optional<nd::Array> maskOf(std::vector<std::int32_t> values, nd::Shape shape) {
  return nd::fromVector(values, shape);
}

TEST(BlockDiffusionPromptTest, KeepsTheSetPositionsOrNoneWhenAllAreSet) {
  EXPECT_FALSE(blockDiffusionPromptIndices(std::nullopt, 6, 1, "m"));
  EXPECT_FALSE(blockDiffusionPromptIndices(maskOf({1, 1, 1, 1, 1, 1}, {1, 6}), 6, 1, "m"));
  const auto kept = blockDiffusionPromptIndices(maskOf({1, 1, 0, 1, 0, 1}, {1, 6}), 6, 1, "m");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->dtype(), nd::Dtype::int32);
  EXPECT_EQ(kept->toVector<std::int32_t>(), (std::vector<std::int32_t>{0, 1, 3, 5}));
  // Booleans and floats read as flags too.
  const auto fromBools = blockDiffusionPromptIndices(nd::fromBools({false, true, true}, {3}), 3, 1, "m");
  EXPECT_EQ(fromBools->toVector<std::int32_t>(), (std::vector<std::int32_t>{1, 2}));
  const auto fromFloats = blockDiffusionPromptIndices(nd::fromVector(std::vector<float>{0.5f, 0}, {1, 2}), 2, 1, "m");
  EXPECT_EQ(fromFloats->toVector<std::int32_t>(), (std::vector<std::int32_t>{0}));
}

TEST(BlockDiffusionPromptTest, RefusesOtherBatchSizesAndBadMasks) {
  struct Case {
    std::optional<nd::Array> mask;
    std::int64_t length, batch;
    GenerateError::Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {std::nullopt, 6, 2, GenerateError::Kind::unsupportedBatchSize,
       "Dream block-diffusion streaming supports batch size 1, but received batch size 2."},
      {maskOf({1, 1}, {2}), 2, 0, GenerateError::Kind::unsupportedBatchSize,
       "Dream block-diffusion streaming supports batch size 1, but received batch size 0."},
      {maskOf({1, 1, 1, 1, 1, 1}, {1, 6}), 7, 1, GenerateError::Kind::invalidAttentionMask,
       "Invalid block-diffusion attention mask: expected 7 values for a batch-one prompt, got 6."},
      {maskOf({0, 0, 0}, {1, 3}), 3, 1, GenerateError::Kind::invalidAttentionMask,
       "Invalid block-diffusion attention mask: the prompt cannot be entirely masked."},
      {maskOf({}, {1, 0}), 0, 1, GenerateError::Kind::invalidAttentionMask,
       "Invalid block-diffusion attention mask: the prompt cannot be entirely masked."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      blockDiffusionPromptIndices(c.mask, c.length, c.batch, "Dream");
      ADD_FAILURE() << "accepted";
    } catch (const GenerateError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace zizezuderar
