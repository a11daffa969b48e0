// Streamed generations over a scripted model: every way a run ends, text cut
// at stop strings, reasoning split, raw tokens, recording and steering.
#include <gtest/gtest.h>

#include "ZIZEZUderar/generate/AsyncGeneration.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/ForcedSequenceModel.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ByteTokenizer;
using testing::ForcedSequenceModel;

// 0 <unk>, 1 "a", 2 " b", 3 "STOP", 4 "<eos>", 5 "<think>", 6 "</think>", 7 "c"
std::shared_ptr<ByteTokenizer> tokenizer() {
  auto t = std::make_shared<ByteTokenizer>(
      std::vector<std::string>{"<unk>", "a", " b", "STOP", "<eos>", "<think>", "</think>", "c"});
  t->eos_ = "<eos>";
  return t;
}

ModelContext context(std::vector<TokenId> script, std::int64_t promptLength = 1) {
  ModelContext ctx{{}, std::make_shared<ForcedSequenceModel>(8, promptLength, std::move(script), 7), tokenizer()};
  ctx.configuration.stopStrings = std::set<std::string>{"ST"};
  return ctx;
}

LMInput prompt(std::vector<std::int32_t> ids = {7}) {
  const auto n = static_cast<std::int64_t>(ids.size());
  return LMInput(nd::fromVector(ids, {n}), std::nullopt);
}

GenerateParameters greedy(std::optional<std::int64_t> maxTokens) {
  GenerateParameters parameters;
  parameters.temperature = 0;
  parameters.maxTokens = maxTokens;
  return parameters;
}

std::string render(const Generation& event) {
  if (auto text = event.chunk()) return "chunk:" + *text;
  if (auto text = event.reasoning()) return "reasoning:" + *text;
  return "info";
}

template <class Run>
auto drain(Run& run) {
  std::vector<std::decay_t<decltype(*run.stream->next())>> events;
  while (auto event = run.stream->next()) events.push_back(*event);
  run.task.value();
  return events;
}

struct TextOutcome {
  std::vector<std::string> events;
  GenerateCompletionInfo info;
};

TextOutcome text(TextGenerationRun run) {
  TextOutcome outcome;
  const auto events = drain(run);
  for (const Generation& event : events) outcome.events.push_back(render(event));
  outcome.info = *events.back().info();
  return outcome;
}

TEST(GenerateLoop, TextEndings) {
  struct Case {
    const char* name;
    std::vector<TokenId> script;
    std::optional<std::int64_t> maxTokens;
    std::vector<std::string> events;
    GenerateStopReason reason;
    std::int64_t tokens;
  };
  const std::vector<Case> cases{
      {"stop token", {1, 2, 4, 1}, 10, {"chunk:a", "chunk: b", "info"}, GenerateStopReason::stop, 2},
      {"stop string inside a token", {1, 3, 1}, 10, {"chunk:a", "info"}, GenerateStopReason::stop, 2},
      {"length", {1, 2, 1, 2}, 3, {"chunk:a", "chunk: b", "chunk:a", "info"}, GenerateStopReason::length, 3},
      {"unknown token", {1, 0, 1}, 10, {"chunk:a", "info"}, GenerateStopReason::stop, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelContext ctx = context(c.script);
    const TextOutcome outcome = text(generate(prompt(), greedy(c.maxTokens), ctx));
    EXPECT_EQ(outcome.events, c.events);
    EXPECT_EQ(outcome.info.stopReason, c.reason);
    EXPECT_EQ(outcome.info.generationTokenCount, c.tokens);
    EXPECT_EQ(outcome.info.promptTokenCount, 1);
  }
}

TEST(GenerateLoop, ReasoningIsSplitFromTheAnswer) {
  ModelContext ctx = context({5, 1, 6, 7, 4});
  ctx.configuration.reasoningConfig = std::make_shared<const ReasoningConfig>(QwenReasoningProtocol::tagged());
  EXPECT_EQ(text(generate(prompt(), greedy(10), ctx)).events, (std::vector<std::string>{"reasoning:a", "chunk:c", "info"}));

  // A prompt that opened the block starts inside it.
  ModelContext primed = context({1, 6, 7, 4}, 2);
  primed.configuration.reasoningConfig = ctx.configuration.reasoningConfig;
  EXPECT_EQ(text(generate(prompt({7, 5}), greedy(10), primed)).events,
            (std::vector<std::string>{"reasoning:a", "chunk:c", "info"}));
}

TEST(GenerateLoop, SpeculativeStreamMatchesPlain) {
  const std::vector<TokenId> script{1, 2, 7, 1, 2, 7, 1, 4};
  const ModelContext ctx = context(script);
  auto draft = std::make_shared<ForcedSequenceModel>(8, 1, std::vector<TokenId>{1, 2, 1, 1, 2, 7, 2, 4}, 7);
  const TextOutcome speculative = text(generate(prompt(), greedy(20), ctx, draft, 3));
  const TextOutcome plain = text(generate(prompt(), greedy(20), context(script)));
  EXPECT_EQ(speculative.events, plain.events);
  ASSERT_TRUE(speculative.info.speculativeDecodingTelemetry.has_value());
  EXPECT_GT(speculative.info.speculativeDecodingTelemetry->roundCount, 0);
  EXPECT_FALSE(plain.info.speculativeDecodingTelemetry.has_value());
}

TEST(GenerateLoop, RawTokensAndTheStopToken) {
  const ModelContext ctx = context({1, 2, 4, 1});
  auto without = generateTokens(prompt(), greedy(10), ctx, false);
  auto events = drain(without);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].token(), 2);
  EXPECT_EQ(events[2].info()->generationTokenCount, 2);

  auto with = generateTokens(prompt(), greedy(10), context({1, 2, 4, 1}), true);
  events = drain(with);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].token(), 4);
  EXPECT_EQ(events[3].info()->generationTokenCount, 3);
  EXPECT_EQ(events[3].info()->stopReason, GenerateStopReason::stop);
}

TEST(GenerateLoop, RecordingKeepsTheStopToken) {
  const ModelContext ctx = context({1, 2, 4, 1});
  auto iterator = std::make_unique<TokenIterator>(prompt(), ctx.model, std::nullopt, std::nullopt, greedy(10));
  auto run = generateTaskRecordingTokens(
      1, ctx.configuration, ctx.tokenizer, std::move(iterator), nullptr,
      std::make_unique<TextToolTokenLoopHandler>(ctx.tokenizer, std::set<std::string>{}, ToolCallFormat::json,
                                                   std::nullopt, ToolCallPolicy{}, std::nullopt));
  while (run.stream->next()) {
  }
  EXPECT_EQ(run.task.value().generatedTokens, (std::vector<TokenId>{1, 2, 4}));
}

TEST(GenerateLoop, CancellationEndsAnUnboundedRun) {
  // No maximum and no stop token: only cancellation ends this run.
  const ModelContext ctx = context({1, 2}, 1);
  auto run = generate(prompt(), greedy(std::nullopt), ctx);
  ASSERT_TRUE(run.stream->next().has_value());
  run.task.cancel();
  std::optional<GenerateCompletionInfo> info;
  while (auto event = run.stream->next()) info = event->info();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->stopReason, GenerateStopReason::cancelled);
  run.task.value();

  // A consumer that goes away cancels the task as well.
  auto abandoned = generate(prompt(), greedy(std::nullopt), context({1, 2}, 1));
  ASSERT_TRUE(abandoned.stream->next().has_value());
  abandoned.stream->cancel();
  EXPECT_FALSE(abandoned.stream->next().has_value());
  abandoned.task.value();
  EXPECT_TRUE(abandoned.task.isCancelled());

  // So does one that drops its stream without a word.
  auto dropped = generate(prompt(), greedy(std::nullopt), context({1, 2}, 1));
  dropped.stream.reset();
  dropped.task.value();
  EXPECT_TRUE(dropped.task.isCancelled());
}

TEST(GenerateLoop, SteeringEndsAResponseOnceItHasText) {
  const ModelContext ctx = context({1, 2, 1, 2});
  for (const bool interrupt : {false, true}) {
    auto steering = std::make_shared<SteeringControl>();
    (interrupt ? steering->interrupted : steering->early) = true;
    auto iterator = std::make_unique<TokenIterator>(prompt(), ctx.model, std::nullopt, std::nullopt, greedy(10));
    auto run = generateTaskRecordingTokens(
        1, ctx.configuration, ctx.tokenizer, std::move(iterator), steering,
        std::make_unique<TextToolTokenLoopHandler>(ctx.tokenizer, std::set<std::string>{}, ToolCallFormat::json,
                                                   std::nullopt, ToolCallPolicy{}, std::nullopt));
    std::vector<Generation> events;
    while (auto event = run.stream->next()) events.push_back(*event);
    run.task.value();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].chunk(), "a");
    EXPECT_EQ(events[1].info()->stopReason,
              interrupt ? GenerateStopReason::interrupted : GenerateStopReason::steered);
  }
}

}  // namespace
}  // namespace zizezuderar
