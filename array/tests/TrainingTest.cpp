#include <gtest/gtest.h>

#include <cmath>

#include "array/Autograd.h"
#include "array/Ops.h"
#include "array/Random.h"
#include "array/nn/Embedding.h"
#include "array/nn/Linear.h"
#include "array/nn/Losses.h"
#include "array/nn/Normalization.h"
#include "array/optim/Optimizer.h"

namespace nd {
namespace {

class TinyLM : public nn::Module {
 public:
  TinyLM()
      : embedTokens(this, "embed_tokens", std::make_shared<nn::Embedding>(16, 32)),
        norm(this, "norm", std::make_shared<nn::RMSNorm>(32)),
        hidden(this, "hidden", std::make_shared<nn::Linear>(32, 32)),
        lmHead(this, "lm_head", std::make_shared<nn::Linear>(32, 16, false)) {}
  Array operator()(const Array& ids) const {
    const Array h = (*embedTokens)(ids);
    return (*lmHead)((*norm)(h + silu((*hidden)(h))));
  }
  nn::ModuleSlot<nn::Embedding> embedTokens;
  nn::ModuleSlot<nn::RMSNorm> norm;
  nn::ModuleSlot<nn::Linear> hidden;
  nn::ModuleSlot<nn::Linear> lmHead;
};

TEST(TrainingTest, ATinyModelTrainedAFewSeededStepsLowersItsLoss) {
  auto run = [] {
    random::seed(42);
    TinyLM model;
    model.embedTokens->freeze();
    const Array tokens = random::randint(0, 16, {4, 9});
    const Array inputs = tokens.index({Slice(), Slice(0, 8)});
    const Array targets = tokens.index({Slice(), Slice(1, std::nullopt)});
    optim::Adam optimizer(0.01f);
    std::vector<float> losses;
    for (int step = 0; step < 20; ++step) {
      const auto result = valueAndGrad(model, [&] {
        return std::vector<Array>{nn::crossEntropy(model(inputs), targets, -1, nn::LossReduction::mean)};
      });
      // Frozen parameters get no gradient and stay as they are.
      EXPECT_FALSE(result.gradients.dictionary().count("embed_tokens"));
      optimizer.update(model, result.gradients);
      eval(optimizer.state());
      losses.push_back(result.values[0].item<float>());
    }
    EXPECT_FALSE(model.hidden->weight->requiresGrad());
    return losses;
  };
  const auto losses = run();
  EXPECT_LT(losses.back(), losses.front() * 0.8f);
  EXPECT_EQ(run(), losses);  // seeded: the same run gives the same losses
}

TEST(TrainingTest, OptimizersFollowTheirUpdateRules) {
  struct Case {
    std::function<std::unique_ptr<optim::Optimizer>()> make;
    std::vector<float> expected;  // parameter after steps with gradients 0.5 then -1 from w = 1
  };
  const double m1 = 0.1 * 0.5, v1 = 0.001 * 0.25;
  const double w1 = 1.0 - 0.1 * m1 / (std::sqrt(v1) + 1e-8);
  const double m2 = 0.9 * m1 + 0.1 * -1.0, v2 = 0.999 * v1 + 0.001 * 1.0;
  const double w2 = w1 - 0.1 * m2 / (std::sqrt(v2) + 1e-8);
  const double bc1 = 1.0 - 0.1 * (m1 / 0.1) / (std::sqrt(v1 / 0.001) + 1e-8);
  const double bc2 = bc1 - 0.1 * (m2 / (1 - 0.81)) / (std::sqrt(v2 / (1 - 0.999 * 0.999)) + 1e-8);
  const double d1 = 1.0 * (1 - 0.1 * 0.01);
  const double aw1 = d1 - 0.1 * m1 / (std::sqrt(v1) + 1e-8);
  const double aw2 = aw1 * (1 - 0.1 * 0.01) - 0.1 * m2 / (std::sqrt(v2) + 1e-8);
  const Case cases[] = {
      {[] { return std::make_unique<optim::SGD>(0.1f); }, {float(1 - 0.05), float(1 - 0.05 + 0.1)}},
      {[] { return std::make_unique<optim::SGD>(0.1f, 0.9f); }, {float(1 - 0.05), float(0.95 - 0.1 * (0.45 - 1.0))}},
      {[] { return std::make_unique<optim::Adam>(0.1f); }, {float(w1), float(w2)}},
      {[] { return std::make_unique<optim::Adam>(0.1f, 0.9f, 0.999f, 1e-8f, true); }, {float(bc1), float(bc2)}},
      {[] { return std::make_unique<optim::AdamW>(0.1f); }, {float(aw1), float(aw2)}},
  };
  for (const auto& c : cases) {
    nn::Linear layer(ones({1, 1}), std::nullopt);
    auto optimizer = c.make();
    std::vector<float> got;
    for (float g : {0.5f, -1.0f}) {
      optimizer->update(layer,
                        nn::ParameterTree::unflattened(std::map<std::string, Array>{{"weight", full({1, 1}, g)}}));
      got.push_back(layer.weight->item<float>());
    }
    EXPECT_NEAR(got[0], c.expected[0], 1e-5);
    EXPECT_NEAR(got[1], c.expected[1], 1e-5);
  }
}

TEST(TrainingTest, CrossEntropyAndPlainGradients) {
  const Array logits = fromVector(std::vector<float>{1, 2, 3, 0, 0, 0}, {2, 3});
  const Array targets = fromVector(std::vector<std::int32_t>{2, 0}, {2});
  const auto loss = nn::crossEntropy(logits, targets).toVector<float>();
  EXPECT_NEAR(loss[0], std::log(std::exp(1.0) + std::exp(2.0) + std::exp(3.0)) - 3.0, 1e-5);
  EXPECT_NEAR(loss[1], std::log(3.0), 1e-5);
  const Array probabilities = fromVector(std::vector<float>{0, 0, 1, 1, 0, 0}, {2, 3});
  EXPECT_TRUE(allClose(nn::crossEntropy(logits, probabilities), nn::crossEntropy(logits, targets)));
  EXPECT_NEAR(nn::crossEntropy(logits, targets, -1, nn::LossReduction::mean, 0.1f).item<float>(),
              0.9 * (loss[0] + loss[1]) / 2 +
                  0.1 * ((std::log(std::exp(1.0) + std::exp(2.0) + std::exp(3.0)) - 2.0) + std::log(3.0)) / 2,
              1e-5);

  const auto [values, gradients] =
      valueAndGrad([](const std::vector<Array>& in) { return std::vector<Array>{sum(in[0] * in[0] * in[1])}; },
                   {fromVector(std::vector<float>{1, 2}, {2}), fromVector(std::vector<float>{3, 4}, {2})});
  EXPECT_FLOAT_EQ(values[0].item<float>(), 19.0f);
  EXPECT_EQ(gradients[0].toVector<float>(), (std::vector<float>{6, 16}));
  EXPECT_EQ(gradients[1].toVector<float>(), (std::vector<float>{1, 4}));
}

TEST(RandomTest, ScopedStatesAreIndependentOfTheDefaultState) {
  random::seed(5);
  const Array a = random::normal({4});
  random::RandomState state(99);
  Array scoped;
  {
    random::RandomState::Scope scope(state);
    scoped = random::uniform({4});
  }
  const Array b = random::normal({4});
  random::seed(5);
  EXPECT_TRUE(arrayEqual(random::normal({4}), a));
  EXPECT_TRUE(arrayEqual(random::normal({4}), b));  // the scope drew nothing from the default state
  random::RandomState again(99);
  random::RandomState::Scope scope(again);
  EXPECT_TRUE(arrayEqual(random::uniform({4}), scoped));

  // Categorical sampling follows the probabilities.
  const Array logits = log(fromVector(std::vector<float>{0.7f, 0.0f, 0.3f}, {1, 3}));
  const Array draws = random::categorical(broadcastTo(logits, {4000, 3}));
  const auto counts = draws.toVector<int>();
  const auto ones = std::count(counts.begin(), counts.end(), 1), zeros = std::count(counts.begin(), counts.end(), 0);
  EXPECT_EQ(ones, 0);
  EXPECT_NEAR(double(zeros) / 4000.0, 0.7, 0.05);
}

}  // namespace
}  // namespace nd
