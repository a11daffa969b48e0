// Samplers, penalties and how parameters choose them, on crafted logits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZIZEZUderar/generate/ChainedLogitProcessor.h"
#include "ZIZEZUderar/generate/PenaltyProcessor.h"
#include "ZIZEZUderar/generate/Samplers.h"
#include "ZIZEZUderar/generate/SamplingParameters.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

nd::Array row(const std::vector<float>& values) {
  return nd::fromVector(values, {1, static_cast<std::int64_t>(values.size())});
}

nd::Array logProbabilities(const std::vector<float>& probabilities) {
  std::vector<float> logs;
  for (float p : probabilities) logs.push_back(std::log(p));
  return row(logs);
}

std::vector<bool> kept(const nd::Array& filtered) {
  std::vector<bool> result;
  for (float v : filtered.toVector<float>()) result.push_back(!std::isinf(v));
  return result;
}

nd::Array ids(const std::vector<std::int32_t>& values) {
  return nd::fromVector(values, {static_cast<std::int64_t>(values.size())});
}

TEST(GenerateSampling, ParametersChooseTheSampler) {
  enum Kind { argMax, topP, categorical };
  struct Case {
    const char* name;
    float temperature, topP;
    std::int64_t topK;
    float minP;
    Kind kind;
    bool topPActive, topKActive, minPActive;
  };
  const std::vector<Case> cases{
      {"defaults", 0.6f, 1.0f, 0, 0.0f, categorical, false, false, false},
      {"greedy ignores every filter", 0.0f, 0.9f, 40, 0.05f, argMax, false, false, false},
      {"top-p 0 is inactive", 0.7f, 0.0f, 0, 0.0f, categorical, false, false, false},
      {"top-p above 1 is inactive", 0.7f, 1.5f, 0, 0.0f, categorical, false, false, false},
      {"top-p 0.9", 0.7f, 0.9f, 0, 0.0f, topP, true, false, false},
      {"top-k 40", 0.7f, 1.0f, 40, 0.0f, topP, false, true, false},
      {"min-p 0.05", 0.7f, 1.0f, 0, 0.05f, topP, false, false, true},
      {"negative temperature samples", -1.0f, 1.0f, 0, 0.0f, categorical, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GenerateParameters parameters;
    parameters.temperature = c.temperature;
    parameters.topP = c.topP;
    parameters.topK = c.topK;
    parameters.minP = c.minP;
    parameters.seed = 3;
    const auto sampler = samplerFor(parameters);
    switch (c.kind) {
      case argMax:
        EXPECT_NE(dynamic_cast<ArgMaxSampler*>(sampler.get()), nullptr);
        break;
      case categorical:
        EXPECT_NE(dynamic_cast<CategoricalSampler*>(sampler.get()), nullptr);
        break;
      case topP: {
        const auto* filtered = dynamic_cast<TopPSampler*>(sampler.get());
        ASSERT_NE(filtered, nullptr);
        EXPECT_EQ(filtered->topP().has_value(), c.topPActive);
        EXPECT_EQ(filtered->topK().has_value(), c.topKActive);
        EXPECT_EQ(filtered->minP().has_value(), c.minPActive);
        break;
      }
    }
  }
}

TEST(GenerateSampling, ParametersChooseThePenalties) {
  GenerateParameters parameters;
  EXPECT_EQ(penaltyProcessorFor(parameters), nullptr);

  parameters.repetitionPenalty = 1.1f;
  parameters.repetitionContextSize = 0;
  EXPECT_EQ(penaltyProcessorFor(parameters), nullptr);

  parameters.repetitionContextSize = 20;
  parameters.presencePenalty = 0.0f;  // a penalty of 0 is no penalty
  parameters.frequencyPenalty = 0.5f;
  parameters.frequencyContextSize = -1;
  const auto processor = penaltyProcessorFor(parameters);
  const auto* penalties = dynamic_cast<PenaltyProcessor*>(processor.get());
  ASSERT_NE(penalties, nullptr);
  ASSERT_TRUE(penalties->repetitionContext().has_value());
  EXPECT_EQ(penalties->repetitionContext()->ring().capacity(), 20);
  EXPECT_FALSE(penalties->presenceContext().has_value());
  EXPECT_FALSE(penalties->frequencyContext().has_value());
}

TEST(GenerateSampling, PenaltyNumbers) {
  const nd::Array logits = row({3.0f, -3.0f, 1.0f, 2.0f});

  RepetitionContext repetition(1.5f, 20);
  repetition.prompt(ids({0, 1, 1}));
  EXPECT_EQ(repetition.process(logits).toVector<float>(), (std::vector<float>{2.0f, -4.5f, 1.0f, 2.0f}));

  PresencePenaltyContext presence(0.5f, 20);
  presence.prompt(ids({2, 2, 2, 3}));
  EXPECT_EQ(presence.process(logits).toVector<float>(), (std::vector<float>{3.0f, -3.0f, 0.5f, 1.5f}));

  FrequencyPenaltyContext frequency(0.5f, 20);
  frequency.prompt(ids({2, 2, 2, 3}));
  EXPECT_EQ(frequency.process(logits).toVector<float>(), (std::vector<float>{3.0f, -3.0f, -0.5f, 1.5f}));

  // All three, in the order repetition, presence, frequency.
  PenaltyProcessor all(repetition, presence, frequency);
  EXPECT_EQ(all.process(logits).toVector<float>(), (std::vector<float>{2.0f, -4.5f, -1.0f, 1.0f}));
}

TEST(GenerateSampling, EmptyWindowLeavesLogitsAlone) {
  RepetitionContext repetition(2.0f, 4);
  repetition.prompt(nd::zeros({0}, nd::Dtype::int32));
  const nd::Array logits = row({1.0f, 2.0f});
  EXPECT_EQ(repetition.process(logits).toVector<float>(), (std::vector<float>{1.0f, 2.0f}));
  repetition.didSample(ids({1}));
  EXPECT_EQ(repetition.process(logits).toVector<float>(), (std::vector<float>{1.0f, 1.0f}));
}

TEST(GenerateSampling, TokenRingWindows) {
  TokenRing ring(4);
  ring.loadPrompt(ids({7, -1, 8, 9, 10, 11}));
  EXPECT_EQ(ring.buffer().toVector<int>(), (std::vector<int>{8, 9, 10, 11}));
  EXPECT_EQ(ring.count(), 4);
  EXPECT_EQ(ring.writeIndex(), 0);
  ring.append(ids({12}));
  EXPECT_EQ(ring.buffer().toVector<int>(), (std::vector<int>{12, 9, 10, 11}));
  EXPECT_EQ(ring.writeIndex(), 1);

  // Placeholders far back: windows double until enough ids are found.
  TokenRing sparse(2);
  sparse.loadPrompt(ids({5, 6, -1, -1, -1, -1, -1}));
  EXPECT_EQ(sparse.buffer().toVector<int>(), (std::vector<int>{5, 6}));

  TokenRing wide(20);
  wide.loadPrompt(ids({1, 2, 3}));
  EXPECT_EQ(wide.count(), 3);
  EXPECT_EQ(wide.writeIndex(), 3);
  EXPECT_EQ(wide.recentIds().toVector<int>(), (std::vector<int>{1, 2, 3}));
  // Only the three written slots are penalised, not the zero-filled ones.
  PresencePenaltyContext presence(1.0f, 20);
  presence.prompt(ids({1, 2, 3}));
  EXPECT_EQ(presence.process(row({0, 0, 0, 0})).toVector<float>(), (std::vector<float>{0, -1, -1, -1}));
}

TEST(GenerateSampling, Filters) {
  EXPECT_EQ(kept(applyTopP(logProbabilities({0.6f, 0.3f, 0.1f}), 0.5f)), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(kept(applyTopP(logProbabilities({0.4f, 0.35f, 0.25f}), 0.5f)), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(kept(applyTopP(logProbabilities({0.25f, 0.35f, 0.4f}), 0.5f)), (std::vector<bool>{false, true, true}));

  EXPECT_EQ(kept(applyMinP(logProbabilities({0.5f, 0.06f, 0.04f, 0.4f}), 0.1f)),
            (std::vector<bool>{true, true, false, true}));

  const nd::Array lp = logProbabilities({0.1f, 0.5f, 0.15f, 0.25f});
  EXPECT_EQ(kept(applyTopK(lp, 4)), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(kept(applyTopK(lp, 1)), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(kept(applyTopK(lp, 2)), (std::vector<bool>{false, true, false, true}));
  // Kept entries keep their values.
  EXPECT_FLOAT_EQ(applyTopK(lp, 2).toVector<float>()[1], std::log(0.5f));
}

TEST(GenerateSampling, SamplersDrawFromTheSupport) {
  const nd::Array logits = row({0.0f, 5.0f, 4.0f, -2.0f, 4.5f});
  EXPECT_EQ(ArgMaxSampler().sample(logits).toVector<int>(), (std::vector<int>{1}));

  TopPSampler topK(1.0f, 1.0f, 2, 0.0f, 9);
  TopPSampler topP(1.0f, 0.2f, 0, 0.0f, 9);
  for (int draw = 0; draw < 50; ++draw) {
    const int token = topK.sample(logits).item<int>();
    EXPECT_TRUE(token == 1 || token == 4) << token;
    EXPECT_EQ(topP.sample(logits).item<int>(), 1);
  }
}

TEST(GenerateSampling, SeedsRepeatAndCopiesShareTheState) {
  const nd::Array logits = row({0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f, 0.0f, 0.25f});
  auto draws = [&](LogitSampler& sampler) {
    std::vector<int> tokens;
    for (int i = 0; i < 40; ++i) tokens.push_back(sampler.sample(logits).item<int>());
    return tokens;
  };
  TopPSampler a(1.0f, 0.95f, 0, 0.0f, 42), b(1.0f, 0.95f, 0, 0.0f, 42);
  EXPECT_EQ(draws(a), draws(b));
  CategoricalSampler c(1.0f, 7), d(1.0f, 7);
  const std::vector<int> plain = draws(c);
  EXPECT_EQ(plain, draws(d));

  // A copy continues the original's sequence instead of repeating it.
  CategoricalSampler fresh(1.0f, 7);
  CategoricalSampler copy = fresh;
  std::vector<int> interleaved;
  for (int i = 0; i < 20; ++i) {
    interleaved.push_back(fresh.sample(logits).item<int>());
    interleaved.push_back(copy.sample(logits).item<int>());
  }
  EXPECT_EQ(interleaved, plain);
}

TEST(GenerateSampling, BFloat16Logits) {
  const nd::Array logits = row({0.0f, 8.0f, -8.0f}).astype(nd::Dtype::bfloat16);
  TopPSampler topP(1.0f, 0.5f, 0, 0.0f, 1);
  EXPECT_EQ(topP.sample(logits).item<int>(), 1);
  CategoricalSampler categorical(0.01f, 1);
  EXPECT_EQ(categorical.sample(logits).item<int>(), 1);
  RepetitionContext repetition(2.0f, 4);
  repetition.prompt(ids({1}));
  const nd::Array penalised = repetition.process(logits);
  EXPECT_EQ(penalised.dtype(), nd::Dtype::bfloat16);
  EXPECT_EQ(penalised.astype(nd::Dtype::float32).toVector<float>(), (std::vector<float>{0.0f, 4.0f, -8.0f}));
}

class CountingProcessor final : public LogitProcessor, public GenerationReasoningTokenCounting {
 public:
  explicit CountingProcessor(std::optional<std::int64_t> reported) : reported_(reported) {}
  void prompt(const nd::Array&) override {}
  nd::Array process(const nd::Array& logits) override { return logits + 1.0; }
  void didSample(const nd::Array&) override { ++sampled; }
  std::unique_ptr<LogitProcessor> copy() const override { return std::make_unique<CountingProcessor>(*this); }
  std::optional<std::int64_t> generationReasoningTokenCount() const override { return reported_; }
  int sampled = 0;

 private:
  std::optional<std::int64_t> reported_;
};

TEST(GenerateSampling, ChainRunsInOrderAndCopiesIndependently) {
  std::vector<std::unique_ptr<LogitProcessor>> members;
  members.push_back(std::make_unique<RepetitionContext>(2.0f, 4));
  members.push_back(std::make_unique<CountingProcessor>(std::nullopt));
  members.push_back(std::make_unique<CountingProcessor>(5));
  ChainedLogitProcessor chain(std::move(members));
  chain.prompt(ids({0}));
  // Repetition first (4 → 2), then +1 twice.
  EXPECT_EQ(chain.process(row({4.0f, 0.0f})).toVector<float>(), (std::vector<float>{4.0f, 2.0f}));
  EXPECT_EQ(chain.generationReasoningTokenCount(), 5);

  const auto copy = chain.copy();
  chain.didSample(ids({1}));
  EXPECT_EQ(dynamic_cast<CountingProcessor&>(*chain.processors()[1]).sampled, 1);
  const auto& copied = dynamic_cast<ChainedLogitProcessor&>(*copy);
  EXPECT_EQ(dynamic_cast<CountingProcessor&>(*copied.processors()[1]).sampled, 0);
  // The copy's window did not see token 1.
  EXPECT_EQ(copy->process(row({4.0f, 4.0f})).toVector<float>(), (std::vector<float>{4.0f, 6.0f}));
}

}  // namespace
}  // namespace zizezuderar
