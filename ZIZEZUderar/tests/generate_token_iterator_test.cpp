// The plain token iterator over a model whose logits force a script.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ZIZEZUderar/generate/SuppressedTokens.h"
#include "ZIZEZUderar/generate/TokenIterator.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ForcedSequenceModel;

LMInput prompt(const std::vector<std::int32_t>& ids) {
  return LMInput(nd::fromVector(ids, {static_cast<std::int64_t>(ids.size())}), std::nullopt);
}

GenerateParameters greedy(std::optional<std::int64_t> maxTokens) {
  GenerateParameters parameters;
  parameters.temperature = 0;
  parameters.maxTokens = maxTokens;
  return parameters;
}

std::vector<TokenId> drain(TokenIteratorProtocol& iterator) {
  std::vector<TokenId> tokens;
  while (auto token = iterator.next()) tokens.push_back(*token);
  return tokens;
}

TEST(GenerateTokenIterator, ReturnsTheScriptUpToMaxTokens) {
  auto model = std::make_shared<ForcedSequenceModel>(16, 3, std::vector<TokenId>{5, 6, 7, 8, 9});
  TokenIterator iterator(prompt({1, 2, 3}), model, std::nullopt, std::nullopt, greedy(3));
  EXPECT_EQ(drain(iterator), (std::vector<TokenId>{5, 6, 7}));
  EXPECT_EQ(iterator.tokenCount(), 3);
  // Prefill, then three decode steps; one token is always computed ahead.
  EXPECT_EQ(model->calls, (std::vector<std::int64_t>{3, 1, 1, 1}));
  EXPECT_EQ(iterator.cacheStorage()->processedTokenCount(), 6);
  EXPECT_GE(iterator.promptPrefillTime(), 0.0);
}

TEST(GenerateTokenIterator, MaxTokensZeroReturnsNothing) {
  auto model = std::make_shared<ForcedSequenceModel>(16, 2, std::vector<TokenId>{5});
  TokenIterator iterator(prompt({1, 2}), model, std::nullopt, std::nullopt, greedy(0));
  EXPECT_FALSE(iterator.next().has_value());
  EXPECT_EQ(model->calls, (std::vector<std::int64_t>{2}));
}

TEST(GenerateTokenIterator, PrefillThatLeavesTokensFeedsThemFirst) {
  auto model = std::make_shared<ForcedSequenceModel>(16, 4, std::vector<TokenId>{9, 8});
  model->leaveLastPromptToken = true;
  GenerateParameters parameters = greedy(2);
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::vector<std::int64_t> prefixes;
  parameters.prefill.progress = [&](std::int64_t done, std::int64_t all) { progress.emplace_back(done, all); };
  parameters.prefill.prefix = [&](std::int64_t cached) { prefixes.push_back(cached); };
  TokenIterator iterator(prompt({1, 2, 3, 4}), model, std::nullopt, std::nullopt, parameters);
  EXPECT_EQ(drain(iterator), (std::vector<TokenId>{9, 8}));
  EXPECT_EQ(model->calls, (std::vector<std::int64_t>{3, 1, 1, 1}));
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{4, 4}}));
  EXPECT_EQ(prefixes, (std::vector<std::int64_t>{0}));
}

TEST(GenerateTokenIterator, ProcessorsBendTheDraw) {
  // The repetition penalty turns the forced token's 10 into 10/3 < 5, so the
  // runner-up wins where only the forced token is already in the window; once
  // both are, the forced one wins again.
  auto model = std::make_shared<ForcedSequenceModel>(16, 2, std::vector<TokenId>{1, 5, 5});
  model->runnerUp = 4;
  GenerateParameters parameters = greedy(3);
  parameters.repetitionPenalty = 3.0f;
  TokenIterator iterator(prompt({1, 2}), model, std::nullopt, std::nullopt, parameters);
  EXPECT_EQ(drain(iterator), (std::vector<TokenId>{4, 5, 5}));

  // Suppressed tokens of the model never come out.
  auto suppressed = std::make_shared<ForcedSequenceModel>(16, 2, std::vector<TokenId>{7, 8});
  suppressed->runnerUp = 3;
  SuppressedTokensRegistry::shared().unite({7}, suppressed);
  TokenIterator masked(prompt({1, 2}), suppressed, std::nullopt, std::nullopt, greedy(2));
  EXPECT_EQ(drain(masked), (std::vector<TokenId>{3, 8}));
}

TEST(GenerateTokenIterator, ValidatorRefusesBeforeAnyWork) {
  auto model = std::make_shared<ForcedSequenceModel>(16, 2, std::vector<TokenId>{5});
  GenerationComponents components;
  components = components.appendingParameterValidator([](const GenerateParameters& parameters) {
    if (parameters.temperature == 0) throw std::invalid_argument("greedy refused");
  });
  EXPECT_THROW(TokenIterator(prompt({1, 2}), model, std::nullopt, std::nullopt, greedy(1), components),
               std::invalid_argument);
  EXPECT_TRUE(model->calls.empty());
}

class CountingProcessor final : public LogitProcessor {
 public:
  explicit CountingProcessor(std::vector<std::string>* log) : log_(log) {}
  void prompt(const nd::Array&) override { log_->push_back("prompt"); }
  nd::Array process(const nd::Array& logits) override { return logits; }
  void didSample(const nd::Array&) override { log_->push_back("sample"); }
  void didEmit(TokenId token) override { log_->push_back("emit " + std::to_string(token)); }
  void finalizeGeneration() override { log_->push_back("finalize"); }
  std::unique_ptr<LogitProcessor> copy() const override { return std::make_unique<CountingProcessor>(*this); }

 private:
  std::vector<std::string>* log_;
};

TEST(GenerateTokenIterator, ProcessorHearsTheWholeLifecycle) {
  std::vector<std::string> log;
  GenerationComponents components;
  components.logitProcessorFactory = [&] { return std::make_unique<CountingProcessor>(&log); };
  auto model = std::make_shared<ForcedSequenceModel>(16, 1, std::vector<TokenId>{5, 6});
  TokenIterator iterator(prompt({1}), model, std::nullopt, std::nullopt, greedy(1), components);
  const auto token = iterator.next();
  iterator.recordEmittedToken(*token);
  iterator.finalizeGeneration();
  EXPECT_EQ(log, (std::vector<std::string>{"prompt", "sample", "sample", "emit 5", "finalize"}));
}

}  // namespace
}  // namespace zizezuderar
