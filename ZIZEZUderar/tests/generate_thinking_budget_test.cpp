// The thinking budget: configuration and plan errors, the token-limit check,
// and enforcement over scripted generations and crafted token streams.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZIZEZUderar/generate/ThinkingBudget.h"
#include "ZIZEZUderar/generate/TokenIterator.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ByteTokenizer;
using testing::ForcedSequenceModel;

// 0 <unk>, 1 <think>, 2 </think>, 3 "a", 4 "b", 5 "\n", 6 "</", 7 "think>",
// 8 first two bytes of "€", 9 its last byte
std::shared_ptr<ByteTokenizer> tokenizer() {
  return std::make_shared<ByteTokenizer>(
      std::vector<std::string>{"<unk>", "<think>", "</think>", "a", "b", "\n", "</", "think>", "\xE2\x82", "\xAC"});
}

// The same without a single "</think>" token: the end delimiter is "</" "think>".
std::shared_ptr<ByteTokenizer> splitEndTokenizer() {
  return std::make_shared<ByteTokenizer>(
      std::vector<std::string>{"<unk>", "<think>", "<unused>", "a", "b", "\n", "</", "think>", "\xE2\x82", "\xAC"});
}

nd::Array token(TokenId id) { return nd::fromVector(std::vector<std::int64_t>{id}, {1}); }
nd::Array ids(const std::vector<std::int64_t>& values) {
  return nd::fromVector(values, {static_cast<std::int64_t>(values.size())});
}

TEST(GenerateThinkingBudget, ConfigurationAndPlanErrors) {
  try {
    ThinkingBudgetConfiguration::make(-1, -2);
    FAIL();
  } catch (const ThinkingBudgetError& error) {
    EXPECT_STREQ(error.what(), "Thinking budget maximumTokenCount must be non-negative; received -1.");
  }
  EXPECT_THROW(ThinkingBudgetConfiguration::make(1, -2), ThinkingBudgetError);

  const auto budget = ThinkingBudgetConfiguration::make(4);
  try {
    ThinkingBudgetPlan::make(budget, QwenReasoningProtocol::tagged(), tokenizer());
    FAIL();
  } catch (const ThinkingBudgetError& error) {
    EXPECT_EQ(error.kind(), ThinkingBudgetError::Kind::unsupportedReasoningProtocol);
  }
  const auto immediate = ThinkingBudgetPlan::make(budget, QwenReasoningProtocol::qwen35(), tokenizer());
  EXPECT_EQ(immediate.forcedTransitionTokenIDs, (std::vector<TokenId>{2}));
  EXPECT_EQ(immediate.startTokenIDs, (std::vector<TokenId>{1}));
  // "<tool_call>" is not in this vocabulary: its encoding is the unknown id.
  EXPECT_EQ(immediate.endTokenSequences, (std::vector<std::vector<TokenId>>{{2}, {0}}));
  EXPECT_EQ(immediate.exactTrackingWindow, 5);

  const auto overridden = ThinkingBudgetPlan::make(
      ThinkingBudgetConfiguration::make(4, 0, ReasoningBudgetTransition{"a\n", "\n"}), QwenReasoningProtocol::tagged(),
      tokenizer());
  EXPECT_EQ(overridden.forcedTransitionTokenIDs, (std::vector<TokenId>{3, 5, 2, 5}));

  EXPECT_EQ(ThinkingBudgetError::unencodableBoundary("a\"b\n").what(),
            std::string("The tokenizer could not encode reasoning boundary \"a\\\"b\\n\"."));
}

TEST(GenerateThinkingBudget, TokenLimitRequirement) {
  // "</think>" is three tokens here and the transition twelve.
  auto vocabulary =
      std::make_shared<ByteTokenizer>(std::vector<std::string>{"<unk>", "<think>", "</", "think", ">", "x"});
  const auto budget =
      ThinkingBudgetConfiguration::make(100, 50, ReasoningBudgetTransition{std::string(9, 'x'), ""});
  const GenerationComponents components =
      applyingThinkingBudget({}, budget, QwenReasoningProtocol::tagged(), vocabulary);
  GenerateParameters parameters;
  parameters.maxTokens = 164;
  try {
    components.validate(parameters);
    FAIL();
  } catch (const ThinkingBudgetError& error) {
    EXPECT_STREQ(error.what(),
                 "Thinking budget requires maxTokens >= 165 to leave room for the budget, Unicode/protocol headroom "
                 "and answer reserve; received 164.");
  }
  parameters.maxTokens = 165;
  EXPECT_NO_THROW(components.validate(parameters));
  parameters.maxTokens.reset();
  EXPECT_NO_THROW(components.validate(parameters));
  EXPECT_NE(components.logitProcessor(parameters), nullptr);

  const auto huge = ThinkingBudgetConfiguration::make(std::numeric_limits<std::int64_t>::max() - 2);
  try {
    applyingThinkingBudget({}, huge, QwenReasoningProtocol::qwen35(), vocabulary);
    FAIL();
  } catch (const ThinkingBudgetError& error) {
    EXPECT_EQ(error.kind(), ThinkingBudgetError::Kind::generationTokenRequirementOverflow);
  }
}

std::vector<TokenId> generateWithBudget(std::int64_t budget, std::vector<std::int32_t> prompt,
                                        std::vector<TokenId> script, std::int64_t maxTokens,
                                        std::vector<ThinkingBudgetDiagnostic>* diagnostics = nullptr) {
  auto model = std::make_shared<ForcedSequenceModel>(10, static_cast<std::int64_t>(prompt.size()), std::move(script), 4);
  GenerationComponents components = applyingThinkingBudget(
      {}, ThinkingBudgetConfiguration::make(budget), QwenReasoningProtocol::qwen35(), tokenizer(),
      [diagnostics](const ThinkingBudgetDiagnostic& diagnostic) {
        if (diagnostics) diagnostics->push_back(diagnostic);
      });
  GenerateParameters parameters;
  parameters.temperature = 0;
  parameters.maxTokens = maxTokens;
  TokenIterator iterator(LMInput(nd::fromVector(prompt, {static_cast<std::int64_t>(prompt.size())}), std::nullopt),
                         model, std::nullopt, std::nullopt, parameters, components);
  std::vector<TokenId> tokens;
  while (auto next = iterator.next()) {
    tokens.push_back(*next);
    iterator.recordEmittedToken(*next);
  }
  iterator.finalizeGeneration();
  return tokens;
}

// Generations run 12 tokens (enough for the budget's token-limit check);
// past the script the model repeats "b".
std::vector<TokenId> padded(std::vector<TokenId> tokens) {
  tokens.resize(12, 4);
  return tokens;
}

TEST(GenerateThinkingBudget, ScriptedGenerations) {
  // Two reasoning tokens, then "</think>" is forced over the script's "a".
  EXPECT_EQ(generateWithBudget(2, {3}, {1, 3, 3, 3, 3, 2}, 12), padded({1, 3, 3, 2, 3, 2}));
  // Budget 0 with a primed prompt: forced from the first token.
  EXPECT_EQ(generateWithBudget(0, {3, 1}, {3, 3, 2}, 12), padded({2, 3, 2}));
  // Budget 0 without priming: forced right after the start sequence.
  EXPECT_EQ(generateWithBudget(0, {3}, {1, 3, 2}, 12), padded({1, 2, 2}));
  // A model that closes its block within budget is left alone.
  EXPECT_EQ(generateWithBudget(5, {3}, {1, 3, 2}, 12), padded({1, 3, 2}));
  // A character split over two tokens is finished before forcing.
  EXPECT_EQ(generateWithBudget(1, {3}, {1, 8, 9, 3}, 12), padded({1, 8, 9, 2}));
}

ThinkingBudgetProcessor processor(std::shared_ptr<ByteTokenizer> vocabulary, std::int64_t budget,
                                  std::vector<ThinkingBudgetDiagnostic>* diagnostics) {
  return ThinkingBudgetProcessor(
      ThinkingBudgetPlan::make(ThinkingBudgetConfiguration::make(budget), QwenReasoningProtocol::qwen35(), vocabulary),
      [diagnostics](const ThinkingBudgetDiagnostic& diagnostic) { diagnostics->push_back(diagnostic); });
}

TEST(GenerateThinkingBudget, BegunEndDelimiterMayOnlyContinue) {
  std::vector<ThinkingBudgetDiagnostic> diagnostics;
  ThinkingBudgetProcessor budget = processor(splitEndTokenizer(), 2, &diagnostics);
  budget.prompt(ids({3, 1}));
  budget.didSample(token(3));
  budget.didSample(token(6));  // "</": the delimiter has begun, one token left
  const std::vector<float> out =
      budget.process(nd::fromVector(std::vector<float>(10, 1.5f), {1, 10})).toVector<float>();
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 7) {
      EXPECT_EQ(out[i], 1.5f);
    } else {
      EXPECT_LT(out[i], -1e30f) << i;
    }
  }
  // Anything else stands enforcement down.
  budget.didSample(token(3));
  EXPECT_TRUE(budget.didStandDown());
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0], (ThinkingBudgetDiagnostic{ThinkingBudgetDiagnostic::Kind::enforcementDisabled, {7}, 3, 0}));
  EXPECT_EQ(budget.process(nd::ones({1, 10})).toVector<float>(), std::vector<float>(10, 1.0f));
}

TEST(GenerateThinkingBudget, StandDowns) {
  std::vector<ThinkingBudgetDiagnostic> diagnostics;
  ThinkingBudgetProcessor forcing = processor(tokenizer(), 0, &diagnostics);
  forcing.prompt(ids({1}));
  forcing.didSample(token(4));
  EXPECT_TRUE(forcing.didStandDown());
  EXPECT_EQ(diagnostics.back().expectedTokenIDs, (std::vector<TokenId>{2}));

  ThinkingBudgetProcessor unicode = processor(tokenizer(), 1, &diagnostics);
  unicode.prompt(ids({1}));
  for (int i = 0; i < 4; ++i) unicode.didSample(token(8));
  EXPECT_TRUE(unicode.didStandDown());
  EXPECT_EQ(diagnostics.back(),
            (ThinkingBudgetDiagnostic{ThinkingBudgetDiagnostic::Kind::unicodeBoundaryCompletionFailed, {}, 0, 3}));
}

TEST(GenerateThinkingBudget, EmittedCountingSkipsDelimiters) {
  std::vector<ThinkingBudgetDiagnostic> diagnostics;
  ThinkingBudgetProcessor budget = processor(splitEndTokenizer(), 50, &diagnostics);
  budget.prompt(ids({3}));
  for (TokenId id : {1, 3, 4, 6, 7, 3}) budget.didEmit(id);
  EXPECT_EQ(budget.generationReasoningTokenCount(), 2);
  ThinkingBudgetProcessor open = processor(splitEndTokenizer(), 50, &diagnostics);
  open.prompt(ids({1}));
  for (TokenId id : {3, 6}) open.didEmit(id);
  EXPECT_EQ(open.generationReasoningTokenCount(), 1);
  open.finalizeGeneration();
  EXPECT_EQ(open.generationReasoningTokenCount(), 2);
  open.didEmit(3);
  EXPECT_EQ(open.generationReasoningTokenCount(), 2);
}

}  // namespace
}  // namespace zizezuderar
