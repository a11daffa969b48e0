// Speculative decoding against plain decoding, over scripted main and draft
// models: same greedy tokens, rounds, cache rewinding and refusals.
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/KVCacheError.h"
#include "ZIZEZUderar/generate/SpeculativeTokenIterator.h"
#include "ZIZEZUderar/model/GenerateError.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ForcedSequenceModel;

const std::vector<TokenId> kScript{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2, 3};

LMInput prompt() { return LMInput(nd::fromVector(std::vector<std::int32_t>{1, 2, 3}, {3}), std::nullopt); }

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

std::shared_ptr<ForcedSequenceModel> model(std::vector<TokenId> script) {
  return std::make_shared<ForcedSequenceModel>(20, 3, std::move(script), 4);
}

TEST(GenerateSpeculative, GreedyGivesThePlainTokens) {
  auto plainModel = model(kScript);
  TokenIterator plain(prompt(), plainModel, std::nullopt, std::nullopt, greedy(12));
  const std::vector<TokenId> expected = drain(plain);
  ASSERT_EQ(expected.size(), 12u);

  struct Case {
    const char* name;
    std::vector<TokenId> draftScript;
    std::int64_t numDraftTokens;
    bool leaveLastPromptToken;
  };
  std::vector<TokenId> wrongEveryThird = kScript;
  for (std::size_t i = 2; i < wrongEveryThird.size(); i += 3) wrongEveryThird[i] = 19;
  const std::vector<Case> cases{
      {"perfect draft", kScript, 4, false},
      {"draft wrong every third token", wrongEveryThird, 3, false},
      {"draft always wrong", std::vector<TokenId>(kScript.size(), 19), 2, false},
      {"prefill leaves a token", wrongEveryThird, 4, true},
      {"one draft token per round", wrongEveryThird, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto main = model(kScript);
    auto draft = model(c.draftScript);
    main->leaveLastPromptToken = c.leaveLastPromptToken;
    draft->leaveLastPromptToken = c.leaveLastPromptToken;
    SpeculativeTokenIterator iterator(prompt(), main, draft, std::nullopt, std::nullopt, std::nullopt, greedy(12),
                                      c.numDraftTokens);
    EXPECT_EQ(drain(iterator), expected);
    EXPECT_FALSE(iterator.passthroughReason().has_value());
    ASSERT_TRUE(iterator.speculativeDecodingTelemetry().has_value());
    EXPECT_EQ(iterator.speculativeDecodingTelemetry()->emittedTokenCount, 12);
  }
}

TEST(GenerateSpeculative, RoundsAndRewinding) {
  // All four proposals accepted: five tokens pending after one round.
  {
    auto main = model(kScript);
    auto draft = model(kScript);
    main->leaveLastPromptToken = draft->leaveLastPromptToken = true;
    SpeculativeTokenIterator iterator(prompt(), main, draft, std::nullopt, std::nullopt, std::nullopt, greedy(20), 4);
    EXPECT_EQ(iterator.next(), 5);
    const auto telemetry = iterator.speculativeDecodingTelemetry();
    EXPECT_EQ(telemetry->acceptedDraftTokenCount, 4);
    EXPECT_EQ(telemetry->draftModelCallCount, 4);
    // Prompt (3) plus the four accepted proposals; the bonus is not cached.
    EXPECT_EQ(iterator.mainCacheStorage()->processedTokenCount(), 7);
    // The draft never saw its last proposal.
    EXPECT_EQ(iterator.draftCacheStorage()->processedTokenCount(), 6);
    EXPECT_EQ(iterator.next(), 6);
    // A stop after two of five: the main round gives back 4 - 2 positions,
    // the draft 3 - 2.
    iterator.finalizeGeneration();
    EXPECT_EQ(iterator.mainCacheStorage()->processedTokenCount(), 5);
    EXPECT_EQ(iterator.draftCacheStorage()->processedTokenCount(), 5);
  }
  // The first proposal rejected: only the correction is pending.
  {
    auto main = model(kScript);
    auto draft = model(std::vector<TokenId>(kScript.size(), 19));
    main->leaveLastPromptToken = draft->leaveLastPromptToken = true;
    SpeculativeTokenIterator iterator(prompt(), main, draft, std::nullopt, std::nullopt, std::nullopt, greedy(20), 4);
    EXPECT_EQ(iterator.next(), 5);
    EXPECT_EQ(iterator.speculativeDecodingTelemetry()->acceptedDraftTokenCount, 0);
    EXPECT_EQ(iterator.mainCacheStorage()->processedTokenCount(), 3);
    EXPECT_EQ(iterator.draftCacheStorage()->processedTokenCount(), 3);
  }
  // Two tokens left before maxTokens: the round drafts only two.
  {
    auto main = model(kScript);
    auto draft = model(kScript);
    main->leaveLastPromptToken = draft->leaveLastPromptToken = true;
    SpeculativeTokenIterator iterator(prompt(), main, draft, std::nullopt, std::nullopt, std::nullopt, greedy(2), 4);
    EXPECT_EQ(drain(iterator), (std::vector<TokenId>{5, 6}));
    EXPECT_EQ(iterator.speculativeDecodingTelemetry()->draftTokenCount, 2);
  }
  // No draft tokens: nothing at all.
  {
    auto main = model(kScript);
    main->leaveLastPromptToken = true;
    auto draft = model(kScript);
    draft->leaveLastPromptToken = true;
    SpeculativeTokenIterator iterator(prompt(), main, draft, std::nullopt, std::nullopt, std::nullopt, greedy(5), 0);
    EXPECT_FALSE(iterator.next().has_value());
  }
}

TEST(GenerateSpeculative, LogProbabilitiesFollowTheReturnedTokens) {
  std::vector<TokenId> wrongEveryThird = kScript;
  for (std::size_t i = 2; i < wrongEveryThird.size(); i += 3) wrongEveryThird[i] = 19;
  for (const bool leaveToken : {false, true}) {
    auto main = model(kScript);
    auto draft = model(wrongEveryThird);
    main->leaveLastPromptToken = draft->leaveLastPromptToken = leaveToken;
    GenerateParameters parameters = greedy(9);
    parameters.logProbabilities = 1;
    SpeculativeTokenIterator iterator(prompt(), main, draft, std::nullopt, std::nullopt, std::nullopt, parameters, 3);
    while (auto token = iterator.next()) {
      const auto record = iterator.lastLogProbabilities()->materialize();
      EXPECT_EQ(record.chosen.token, *token);
      ASSERT_EQ(record.topLogProbabilities.size(), 1u);
      EXPECT_EQ(record.topLogProbabilities[0].token, *token);
    }
  }
}

TEST(GenerateSpeculative, Refusals) {
  auto main = model(kScript);
  auto draft = model(kScript);
  KVCacheArray ahead = draft->newCache(nullptr);
  ahead[0]->update(nd::zeros({1, 1, 2, 1}), nd::zeros({1, 1, 2, 1}));
  try {
    SpeculativeTokenIterator(prompt(), main, draft, std::nullopt, ahead, std::nullopt, greedy(3), 2);
    FAIL() << "caches at different positions were accepted";
  } catch (const KVCacheError& error) {
    EXPECT_STREQ(error.what(), "Speculative caches must represent the same processed-token position.");
  }

  auto diffusing = model(kScript);
  diffusing->reportedCapabilities = LMModelCapabilities::blockDiffusion();
  for (const bool diffusingDraft : {false, true}) {
    try {
      SpeculativeTokenIterator(prompt(), diffusingDraft ? main : diffusing, diffusingDraft ? diffusing : draft,
                               std::nullopt, std::nullopt, std::nullopt, greedy(3), 2);
      FAIL() << "a block-diffusion model was accepted";
    } catch (const GenerateError& error) {
      EXPECT_EQ(error.kind(), GenerateError::Kind::unsupportedSpeculativeDecoding);
      EXPECT_STREQ(error.what(),
                   "Speculative decoding is only supported for autoregressive language models; ForcedSequenceModel "
                   "generates tokens with block diffusion.");
    }
  }
}

}  // namespace
}  // namespace zizezuderar
