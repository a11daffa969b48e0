// Synchronous generation over a scripted model and a byte-string tokenizer:
// every way the loop ends, the results it builds, and the completion record.
#include <gtest/gtest.h>

#include <cmath>

#include "ZIZEZUderar/generate/Samplers.h"
#include "ZIZEZUderar/generate/SynchronousGeneration.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ByteTokenizer;
using testing::ForcedSequenceModel;

// 0 <unk>, 1 "a", 2 "b", 3 "c", 4 "<eos>", 5 "<end>", 6 " "
std::shared_ptr<ByteTokenizer> tokenizer() {
  auto t = std::make_shared<ByteTokenizer>(std::vector<std::string>{"<unk>", "a", "b", "c", "<eos>", "<end>", " "});
  t->eos_ = "<eos>";
  return t;
}

LMInput prompt() { return LMInput(nd::fromVector(std::vector<std::int32_t>{1, 2}, {2}), std::nullopt); }

ModelContext context(std::vector<TokenId> script) {
  return ModelContext{{}, std::make_shared<ForcedSequenceModel>(8, 2, std::move(script), 3), tokenizer()};
}

GenerateParameters greedy(std::optional<std::int64_t> maxTokens) {
  GenerateParameters parameters;
  parameters.temperature = 0;
  parameters.maxTokens = maxTokens;
  return parameters;
}

GenerateDisposition more(const std::vector<TokenId>&) { return GenerateDisposition::more; }

TEST(GenerateSynchronous, EndsTable) {
  struct Case {
    const char* name;
    std::vector<TokenId> script;
    std::optional<std::int64_t> maxTokens;
    std::optional<std::size_t> stopAfter;  // the callback says stop after this many
    std::vector<TokenId> tokens;
    GenerateStopReason reason;
  };
  const std::vector<Case> cases{
      {"stop id first", {4, 1}, 10, std::nullopt, {}, GenerateStopReason::stop},
      {"stop id later", {1, 2, 4, 1}, 10, std::nullopt, {1, 2}, GenerateStopReason::stop},
      {"unknown token", {1, 0, 2}, 10, std::nullopt, {1}, GenerateStopReason::stop},
      {"length", {1, 2, 1, 2, 1, 2, 1}, 5, std::nullopt, {1, 2, 1, 2, 1}, GenerateStopReason::length},
      {"callback stop", {1, 2, 3, 1, 2}, 10, 3, {1, 2, 3}, GenerateStopReason::cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelContext ctx = context(c.script);
    std::vector<TokenId> seen;
    const GenerateCompletionInfo info =
        generate(prompt(), greedy(c.maxTokens), ctx, [&](TokenId token) {
          seen.push_back(token);
          return c.stopAfter && seen.size() >= *c.stopAfter ? GenerateDisposition::stop : GenerateDisposition::more;
        });
    EXPECT_EQ(seen, c.tokens);
    EXPECT_EQ(info.stopReason, c.reason);
    EXPECT_EQ(info.generationTokenCount, static_cast<std::int64_t>(c.tokens.size()));
    EXPECT_EQ(info.promptTokenCount, 2);
    EXPECT_FALSE(info.reasoningTokenCount.has_value());
    EXPECT_FALSE(info.answerTokenCount.has_value());
  }
}

TEST(GenerateSynchronous, ResultDecodesTheKeptTokens) {
  const ModelContext ctx = context({1, 6, 2, 4});
  std::vector<std::size_t> listSizes;
  const GenerateResult result = generate(prompt(), greedy(10), ctx, [&](const std::vector<TokenId>& ids) {
    listSizes.push_back(ids.size());
    return GenerateDisposition::more;
  });
  EXPECT_EQ(result.tokenIds, (std::vector<TokenId>{1, 6, 2}));
  EXPECT_EQ(result.output, "a b");
  EXPECT_EQ(listSizes, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(result.promptTokenIds(), (std::vector<TokenId>{1, 2}));
  EXPECT_GT(result.promptTime, 0.0);
}

TEST(GenerateSynchronous, ExtraEndOfSequenceTokensStop) {
  auto model = std::make_shared<ForcedSequenceModel>(8, 2, std::vector<TokenId>{1, 5, 2}, 3);
  const GenerateResult result = generate({1, 2}, greedy(10), model, tokenizer(), {"<end>", "<not a token>"}, more);
  EXPECT_EQ(result.tokenIds, (std::vector<TokenId>{1}));

  // The configuration's own ids stop as well.
  ModelContext ctx = context({1, 3, 2});
  ctx.configuration.eosTokenIds = {3};
  EXPECT_EQ(generate(prompt(), greedy(10), ctx, more).tokenIds, (std::vector<TokenId>{1}));
}

class ReasoningCounter final : public LogitProcessor, public GenerationReasoningTokenCounting {
 public:
  void prompt(const nd::Array&) override {}
  nd::Array process(const nd::Array& logits) override { return logits; }
  void didSample(const nd::Array&) override {}
  void didEmit(TokenId) override { ++emitted; }
  std::unique_ptr<LogitProcessor> copy() const override { return std::make_unique<ReasoningCounter>(*this); }
  std::optional<std::int64_t> generationReasoningTokenCount() const override { return 7; }
  int emitted = 0;
};

TEST(GenerateSynchronous, ReasoningCountIsClampedToTheGeneratedTokens) {
  const ModelContext ctx = context({1, 2, 3, 1, 2});
  auto counter = std::make_unique<ReasoningCounter>();
  ReasoningCounter* seen = counter.get();
  TokenIterator iterator(prompt(), ctx.model, std::nullopt, std::nullopt, std::move(counter),
                         std::make_unique<ArgMaxSampler>(), PrefillParameters{}, 5);
  const GenerateCompletionInfo info =
      generate(prompt(), ctx, iterator, [](TokenId) { return GenerateDisposition::more; });
  EXPECT_EQ(info.reasoningTokenCount, 5);
  EXPECT_EQ(info.answerTokenCount, 0);
  EXPECT_EQ(seen->emitted, 5);
}

TEST(GenerateSynchronous, Summaries) {
  GenerateResult result{LMInput::Text(nd::zeros({10}, nd::Dtype::int32)), std::vector<TokenId>(20, 1), "", 0.5, 2.0};
  EXPECT_EQ(result.summary(), "Prompt:     10 tokens, 20 tokens/s, 0.5s\nGeneration: 20 tokens, 10 tokens/s, 2s");

  GenerateCompletionInfo info;
  info.promptTokenCount = 30;
  info.generationTokenCount = 4;
  info.promptTime = 1.5;
  info.generateTime = 0.25;
  EXPECT_EQ(info.summary(), "Prompt:     30 tokens, 20 tokens/s, 1.5s\nGeneration: 4 tokens, 16 tokens/s, 0.25s");
  info.cachedPromptTokenCount = 90;
  info.evictedTokenCount = 12;
  info.reasoningTokenCount = 3;
  EXPECT_EQ(info.summary(),
            "Prompt:     30 tokens, 20 tokens/s, 1.5s\nGeneration: 4 tokens, 16 tokens/s, 0.25s\n"
            "Cache:      90/120 prompt tokens reused, 75% efficiency\nCache:      12 context tokens dropped");
  info.answerTokenCount = 1;
  EXPECT_NE(info.summary().find("\nReasoning:  3 tokens, answer: 1 tokens"), std::string::npos);
  EXPECT_DOUBLE_EQ(info.cacheEfficiency(), 0.75);

  GenerateCompletionInfo empty;
  EXPECT_EQ(empty.cacheEfficiency(), 0.0);
  EXPECT_TRUE(std::isnan(empty.promptTokensPerSecond()));
  EXPECT_NE(empty.summary().find("nan tokens/s"), std::string::npos);
  empty.promptTokenCount = 3;
  EXPECT_NE(empty.summary().find("3 tokens, inf tokens/s"), std::string::npos);
}

TEST(GenerateSynchronous, EventsCarryOnePayload) {
  GenerateCompletionInfo info;
  info.generationTokenCount = 2;
  const auto events = Generation::collect(Generation::collect(std::nullopt, Generation::chunk("hi")),
                                          Generation::info(info));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].chunk(), "hi");
  EXPECT_FALSE(events[0].reasoning().has_value());
  EXPECT_FALSE(events[0].info().has_value());
  EXPECT_EQ(events[1].info()->generationTokenCount, 2);
  EXPECT_FALSE(events[1].chunk().has_value());
  EXPECT_EQ(Generation::reasoning("r").reasoning(), "r");

  const auto tokens = TokenGeneration::collect(std::nullopt, TokenGeneration::token(7));
  EXPECT_EQ(tokens[0].token(), 7);
  EXPECT_FALSE(tokens[0].info().has_value());
}

}  // namespace
}  // namespace zizezuderar
