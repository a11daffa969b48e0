// Compiled decode segments: scheduling, traces bound to their owner, the
// segment cache and invalidation across a module tree.
#include <gtest/gtest.h>

#include "ZIZEZUderar/generate/CompiledDecodeSegment.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using Segment = CompiledDecodeSegment;

TEST(GenerateCompiledSegments, Schedules) {
  EXPECT_EQ(Segment::schedule({true, true, false, true, false}),
            (std::vector<Segment>{{std::nullopt, {0, 1}, 2}, {2, {3}, 4}, {4, {}, std::nullopt}}));
  EXPECT_EQ(Segment::schedule({}), (std::vector<Segment>{{std::nullopt, {}, std::nullopt}}));
  EXPECT_EQ(Segment::schedule({false}), (std::vector<Segment>{{std::nullopt, {}, 0}, {0, {}, std::nullopt}}));
  EXPECT_EQ(Segment::schedule({true}), (std::vector<Segment>{{std::nullopt, {0}, std::nullopt}}));

  const Segment first{std::nullopt, {0, 1}, std::nullopt};
  const Segment middle{2, {3}, 4};
  EXPECT_EQ(first.stateInputOffset(), 1);
  EXPECT_EQ(middle.stateInputOffset(), 3);
  EXPECT_EQ(Segment({4, {}, std::nullopt}).attentionOutputOffset(), 1);
  EXPECT_EQ(middle.layerIndices(), (std::vector<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(first.layerIndices(), (std::vector<std::int64_t>{0, 1}));
  EXPECT_NE(Segment({2, {3}, 4}), Segment({2, {3}, std::nullopt}));
}

class Scaled final : public nd::nn::Module, public CompiledTracesHolding {
 public:
  explicit Scaled(float factor) { declareParameter("factor", nd::fromVector(std::vector<float>{factor}, {1})); }
  std::vector<CompiledTraceInvalidating*> compiledTraces() override { return {&trace}; }

  CompiledTrace<Scaled> trace{
      [](const Scaled& owner) {
        return std::vector<std::shared_ptr<nd::nn::Module>>{std::const_pointer_cast<Scaled>(
            std::static_pointer_cast<const Scaled>(owner.shared_from_this()))};
      },
      [](const Scaled& owner, const std::vector<nd::Array>& inputs) {
        return std::vector<nd::Array>{nd::multiply(inputs.at(0), *owner.parameter("factor"))};
      }};
};

TEST(GenerateCompiledSegments, TracesAndCaches) {
  auto layer = std::make_shared<Scaled>(3.0f);
  EXPECT_FALSE(layer->trace.isCompiled());
  EXPECT_EQ(layer->trace(*layer, nd::ones({2})).toVector<float>(), (std::vector<float>{3, 3}));
  EXPECT_TRUE(layer->trace.isCompiled());
  // Later calls read the current parameter values.
  layer->setParameter("factor", nd::fromVector(std::vector<float>{5.0f}, {1}));
  EXPECT_EQ(layer->trace(*layer, nd::ones({1})).toVector<float>(), (std::vector<float>{5}));

  // After invalidation the trace binds to a new owner.
  auto other = std::make_shared<Scaled>(2.0f);
  layer->trace.invalidate();
  EXPECT_EQ(layer->trace(*other, nd::ones({1})).toVector<float>(), (std::vector<float>{2}));

  CompiledDecodeSegmentCache<Scaled> cache(
      3, [](const Scaled&, std::int64_t) { return std::vector<std::shared_ptr<nd::nn::Module>>{}; },
      [](const Scaled&, std::int64_t index, const std::vector<nd::Array>& inputs) {
        return std::vector<nd::Array>{inputs.at(0) + static_cast<double>(index)};
      });
  EXPECT_EQ(cache.compiledCount(), 0);
  EXPECT_EQ(cache(*layer, 1, {nd::zeros({1})}).at(0).toVector<float>(), (std::vector<float>{1}));
  EXPECT_EQ(cache.compiledCount(), 1);
  cache.invalidate();
  EXPECT_EQ(cache.compiledCount(), 0);
}

TEST(GenerateCompiledSegments, InvalidationReachesEveryModule) {
  auto root = std::make_shared<Scaled>(1.0f);
  auto child = std::make_shared<Scaled>(2.0f);
  auto listed = std::make_shared<Scaled>(3.0f);
  root->declareModule("child", child);
  root->declareModuleList("layers", {listed});
  for (const auto& module : {root, child, listed}) module->trace(*module, nd::ones({1}));
  invalidateCompiledTraces(*root);
  for (const auto& module : {root, child, listed}) EXPECT_FALSE(module->trace.isCompiled());
}

}  // namespace
}  // namespace zizezuderar
