// Log-probability records, and the iterator's record of the token it just
// returned.
#include <gtest/gtest.h>

#include <cmath>

#include "ZIZEZUderar/generate/TokenIterator.h"
#include "ZIZEZUderar/generate/TokenLogProbabilities.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

nd::Array row(const std::vector<float>& probabilities) {
  std::vector<float> logs;
  for (float p : probabilities) logs.push_back(std::log(p));
  return nd::fromVector(logs, {1, static_cast<std::int64_t>(logs.size())});
}

nd::Array token(std::int64_t id) { return nd::fromVector(std::vector<std::int64_t>{id}, {1}); }

TEST(GenerateLogProbabilities, Records) {
  const nd::Array lp = row({0.1f, 0.5f, 0.15f, 0.25f});
  const auto none = DeferredTokenLogProbabilities(lp, token(2), -3).materialize();
  EXPECT_EQ(none.chosen.token, 2);
  EXPECT_FLOAT_EQ(none.chosen.logProbability, std::log(0.15f));
  EXPECT_TRUE(none.topLogProbabilities.empty());

  const auto two = DeferredTokenLogProbabilities(lp, token(1), 2).materialize();
  ASSERT_EQ(two.topLogProbabilities.size(), 2u);
  EXPECT_EQ(two.topLogProbabilities[0].token, 1);
  EXPECT_EQ(two.topLogProbabilities[1].token, 3);
  EXPECT_EQ(two.topLogProbabilities[0].logProbability, two.chosen.logProbability);

  const auto all = DeferredTokenLogProbabilities(lp, token(0), 99).materialize();
  std::vector<TokenId> order;
  for (const auto& entry : all.topLogProbabilities) order.push_back(entry.token);
  EXPECT_EQ(order, (std::vector<TokenId>{1, 3, 2, 0}));

  const auto half = DeferredTokenLogProbabilities(logProbabilityDistribution(nd::fromVector(
                                                      std::vector<float>{0, 0}, {1, 2}).astype(nd::Dtype::bfloat16)),
                                                  token(0), 1);
  EXPECT_EQ(half.chosenLogProbability().dtype(), nd::Dtype::float32);
  EXPECT_NEAR(half.materialize().chosen.logProbability, std::log(0.5f), 1e-6);
}

TEST(GenerateLogProbabilities, BatchedRecordingKeepsTokenOrder) {
  const nd::Array logits = nd::fromVector(std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {5, 2});
  const auto records = DeferredTokenLogProbabilities::recording(
      {nd::fromVector(std::vector<std::int64_t>{0, 1}, {2}), nd::fromVector(std::vector<std::int64_t>{1, 0, 1}, {3})},
      {nd::sliceAxis(logits, 0, 0, 2).reshape({1, 2, 2}), nd::sliceAxis(logits, 0, 2, 5)}, 1);
  ASSERT_EQ(records.size(), 5u);
  std::vector<TokenId> tokens;
  for (const auto& record : records) tokens.push_back(record.materialize().chosen.token);
  EXPECT_EQ(tokens, (std::vector<TokenId>{0, 1, 1, 0, 1}));
  EXPECT_EQ(records[3].materialize().topLogProbabilities.front().token, 1);
  EXPECT_TRUE(DeferredTokenLogProbabilities::recording({token(1)}, {logits}, std::nullopt).empty());
}

TEST(GenerateLogProbabilities, IteratorRecordsTheReturnedToken) {
  auto model = std::make_shared<testing::ForcedSequenceModel>(8, 1, std::vector<TokenId>{5, 6, 7});
  GenerateParameters parameters;
  parameters.temperature = 0;
  parameters.maxTokens = 3;
  parameters.logProbabilities = 2;
  TokenIterator iterator(LMInput(nd::fromVector(std::vector<std::int32_t>{1}, {1}), std::nullopt), model,
                         std::nullopt, std::nullopt, parameters);
  EXPECT_FALSE(iterator.lastLogProbabilities().has_value());
  while (auto next = iterator.next()) {
    const auto record = iterator.lastLogProbabilities()->materialize();
    EXPECT_EQ(record.chosen.token, *next);
    EXPECT_EQ(record.topLogProbabilities.size(), 2u);
    EXPECT_EQ(record.topLogProbabilities.front().token, *next);
  }
}

}  // namespace
}  // namespace zizezuderar
