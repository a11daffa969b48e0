// Reasoning protocols: presets, prompt switches, delimiter tokens, primed
// prompts, and splitting streamed text into reasoning and answer.
#include <gtest/gtest.h>

#include "ZIZEZUderar/generate/ModelContext.h"
#include "ZIZEZUderar/generate/ReasoningEventEmitter.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::ByteTokenizer;
using Segments = std::vector<ReasoningSegment>;

ReasoningSegment R(std::string text) { return ReasoningSegment::reasoning(std::move(text)); }
ReasoningSegment A(std::string text) { return ReasoningSegment::response(std::move(text)); }

TEST(GenerateReasoning, PromptSwitches) {
  EXPECT_EQ(QwenReasoningProtocol::tagged().promptStrategy.additionalContext(std::nullopt),
            TemplateValue({{"enable_thinking", true}}));
  EXPECT_EQ(ReasoningConfig::gemma4().promptStrategy.additionalContext(std::nullopt),
            TemplateValue({{"enable_thinking", false}}));
  EXPECT_EQ(QwenReasoningProtocol::tagged().promptStrategy.additionalContext(false),
            TemplateValue({{"enable_thinking", false}}));
  for (const ReasoningConfig* config : {&ReasoningConfig::alwaysOnThinking(), &RuvaReasoningProtocol::frames()}) {
    EXPECT_FALSE(config->promptStrategy.additionalContext(std::nullopt).has_value());
    EXPECT_FALSE(config->promptStrategy.additionalContext(true).has_value());
    EXPECT_THROW(config->promptStrategy.additionalContext(false), ReasoningError);
  }
  EXPECT_EQ(QwenReasoningProtocol::qwen3().budgetTransition->beforeEndDelimiter.size(), 109u);
  EXPECT_EQ(QwenReasoningProtocol::qwen35().budgetTransition, ReasoningBudgetTransition::immediate());
  EXPECT_FALSE(QwenReasoningProtocol::tagged().budgetTransition.has_value());
  EXPECT_EQ(RuvaReasoningProtocol::glimmer().startDelimiter, "to=self<|message|>");

  EXPECT_TRUE(ReasoningHeuristics::isLikelyReasoningModel("Qwen3-8B"));
  EXPECT_TRUE(ReasoningHeuristics::isLikelyReasoningModel("DeepSeek-R1-Distill-Llama-8B"));
  EXPECT_FALSE(ReasoningHeuristics::isLikelyReasoningModel("Llama-3.2-3B"));
}

TEST(GenerateReasoning, DelimiterTokens) {
  ByteTokenizer whole({"<unk>", "<think>", "</think>", "<tool_call>", "a", "<", "tool", ">"});
  const auto tokens = ReasoningDelimiterTokens::resolve(QwenReasoningProtocol::tagged(), whole);
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(tokens->start, 1);
  EXPECT_EQ(tokens->end, 2);
  EXPECT_EQ(tokens->boundary(3), (ReasoningBoundary{ReasoningBoundary::Kind::implicitEnd, "<tool_call>"}));
  EXPECT_FALSE(tokens->boundary(4).has_value());

  ByteTokenizer split({"<unk>", "<", "think", ">", "</think>"});
  EXPECT_FALSE(ReasoningDelimiterTokens::resolve(QwenReasoningProtocol::tagged(), split).has_value());

  ByteTokenizer noImplicit({"<unk>", "<think>", "</think>", "<", "tool_call", ">"});
  const auto partial = ReasoningDelimiterTokens::resolve(QwenReasoningProtocol::tagged(), noImplicit);
  ASSERT_TRUE(partial.has_value());
  EXPECT_TRUE(partial->implicitEnds.empty());
}

TEST(GenerateReasoning, PrimedPrompts) {
  const auto& tagged = QwenReasoningProtocol::tagged();
  EXPECT_TRUE(promptEndsInsideReasoning(std::string_view("user\n<think>\n"), tagged));
  EXPECT_FALSE(promptEndsInsideReasoning(std::string_view("<think>\nhmm</think>\n"), tagged));
  const auto& gemma = ReasoningConfig::gemma4();
  EXPECT_TRUE(promptEndsInsideReasoning(std::string_view("x<|channel>thought\n"), gemma));
  EXPECT_FALSE(promptEndsInsideReasoning(std::string_view("x<|channel>" + std::string(33, 'a')), gemma));
  EXPECT_FALSE(promptEndsInsideReasoning(std::string_view("x<|channel>a b"), gemma));
  EXPECT_FALSE(promptEndsInsideReasoning(std::string_view("x<|channel>a-b"), gemma));

  // 200 tokens: the last 64 are blanks, so the window grows to the whole
  // prompt, which opened a block at its very start.
  auto tokenizer = std::make_shared<ByteTokenizer>(std::vector<std::string>{"<unk>", "<think>", " ", "x"});
  std::vector<TokenId> prompt(200, 2);
  prompt[0] = 3;
  prompt[1] = 1;
  EXPECT_TRUE(promptEndsInsideReasoning(prompt, tagged, *tokenizer));
  prompt[1] = 3;
  EXPECT_FALSE(promptEndsInsideReasoning(prompt, tagged, *tokenizer));

  ModelConfiguration configuration;
  const LMInput input(nd::fromVector(std::vector<std::int32_t>{3, 1}, {2}), std::nullopt);
  EXPECT_FALSE(promptPrimesReasoning(input, configuration, *tokenizer));
  configuration.reasoningConfig = std::make_shared<const ReasoningConfig>(tagged);
  EXPECT_TRUE(promptPrimesReasoning(input, configuration, *tokenizer));
}

Segments feed(ReasoningEventEmitter& emitter, const std::vector<std::string>& pieces) {
  Segments all;
  for (const std::string& piece : pieces) {
    for (auto& segment : emitter.process(piece)) all.push_back(segment);
  }
  return all;
}

TEST(GenerateReasoning, EmitterScanningTable) {
  struct Case {
    const char* name;
    const ReasoningConfig* config;
    bool primed;
    std::vector<std::string> pieces;
    Segments expected;
    Segments finalized;
    bool closed;
  };
  const auto* tagged = &QwenReasoningProtocol::tagged();
  const auto* gemma = &ReasoningConfig::gemma4();
  const std::vector<Case> cases{
      {"split delimiters",
       tagged,
       false,
       {"Hello <th", "ink>I think", " ok</think>\n\nAnswer"},
       {A("Hello "), R("I think"), R(" ok"), A("Answer")},
       {},
       true},
      {"primed", tagged, true, {"Let me think"}, {R("Let me think")}, {}, false},
      {"held whitespace dropped at the end delimiter",
       tagged,
       true,
       {"step one \n", "</think>x"},
       {R("step one"), A("x")},
       {},
       true},
      {"held whitespace kept before more reasoning", tagged, true, {"step one \n", "two"},
       {R("step one"), R(" \ntwo")}, {}, false},
      {"implicit end stays in the answer",
       tagged,
       true,
       {"plan<tool_call>{...}"},
       {R("plan"), A("<tool_call>{...}")},
       {},
       true},
      {"channel reasoning then answer",
       gemma,
       false,
       {"<|channel>thought\nPlan<channel|>Hi"},
       {R("Plan"), A("Hi")},
       {},
       true},
      {"channel answer label", gemma, false, {"<|channel>content\nHi"}, {A("Hi")}, {}, false},
      {"empty label closes at once", gemma, false, {"<|channel><channel|>"}, {}, {}, true},
      {"long label held, then reasoning",
       gemma,
       false,
       {"<|channel>" + std::string(41, 'q'), "q"},
       {R(std::string(42, 'q'))},
       {},
       false},
      {"held start flushed as answer", tagged, false, {"<th"}, {}, {A("<th")}, false},
      {"label flushed as reasoning", gemma, false, {"<|channel>thou"}, {}, {R("thou")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReasoningEventEmitter emitter(*c.config, c.primed);
    EXPECT_EQ(feed(emitter, c.pieces), c.expected);
    EXPECT_EQ(emitter.finalize(), c.finalized);
    EXPECT_EQ(emitter.hasClosedReasoning(), c.closed);
  }
}

TEST(GenerateReasoning, CollectorSendsDelimiterTokensAsBoundaries) {
  // 0 <unk>, 1 <think>, 2 </think>, 3 <tool_call>, 4 "a", 5 " b", 6 "\n"
  auto tokenizer = std::make_shared<ByteTokenizer>(
      std::vector<std::string>{"<unk>", "<think>", "</think>", "<tool_call>", "a", " b", "\n"});
  ReasoningTokenCollector collector(QwenReasoningProtocol::tagged(), false, tokenizer);
  Segments all;
  // An implicit-end token outside reasoning is ordinary text.
  for (TokenId token : {3, 4, 1, 4, 5, 6, 2, 6, 5}) {
    for (auto& segment : collector.ingest(token)) all.push_back(segment);
  }
  for (auto& segment : collector.finalize()) all.push_back(segment);
  EXPECT_EQ(all, (Segments{A("<tool_call>"), A("a"), R("a"), R(" b"), A("b")}));
  EXPECT_TRUE(collector.shouldStopAfterReasoning());
  EXPECT_EQ(collector.reasoningTokenIDs().size(), 9u);
}

}  // namespace
}  // namespace zizezuderar
