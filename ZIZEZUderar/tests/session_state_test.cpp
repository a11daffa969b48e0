// The session's decisions and records without a model: how much of a cache
// serves a prompt, how a reply enters the transcript, how messages render,
// how steering instructions are queued and refused.
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/session/ChatSessionError.h"
#include "ZIZEZUderar/session/PromptCacheReuse.h"
#include "ZIZEZUderar/session/QuantizedVocabularyProjection.h"
#include "ZIZEZUderar/session/SessionCache.h"
#include "ZIZEZUderar/session/SessionSteering.h"
#include "ZIZEZUderar/session/SpeculativeDecodingConfig.h"
#include "array/Ops.h"
#include "array/nn/Linear.h"

namespace zizezuderar::chat {
namespace {

using Kind = PromptCacheReuseDecision::Kind;

TEST(SessionState, ReuseDecisionTable) {
  struct Case {
    const char* name;
    std::vector<TokenId> cached, prompt;
    std::int64_t maxTrim;
    bool newMedia, splittable, mask, speculative, synchronized;
    DraftCacheState draft;
    PromptCacheReuseDecision expected;
  };
  const auto sync = DraftCacheState::outOfStep;
  const std::vector<Case> cases = {
      {"empty cache is kept", {}, {1, 2}, 0, false, false, false, false, true, sync, PromptCacheReuseDecision::keep()},
      {"prefix extends", {1, 2, 3}, {1, 2, 3, 4, 5}, 3, false, false, false, false, true, sync,
       PromptCacheReuseDecision::extending(Kind::extend, 3, {1, 2, 3, 4, 5})},
      {"divergent tail rewinds", {1, 2, 3, 9}, {1, 2, 3, 4, 5}, 4, false, false, false, false, true, sync,
       PromptCacheReuseDecision::rewinding(Kind::rewind, 3, 1)},
      {"untrimmable layers rebuild", {1, 2, 3, 9}, {1, 2, 3, 4, 5}, 0, false, false, false, false, true, sync,
       PromptCacheReuseDecision::rebuild()},
      {"equal prompt rebuilds", {1, 2, 3}, {1, 2, 3}, 3, false, false, false, false, true, sync,
       PromptCacheReuseDecision::rebuild()},
      {"no shared start rebuilds", {1, 2}, {7, 2, 3}, 2, false, false, false, false, true, sync,
       PromptCacheReuseDecision::rebuild()},
      {"new media, splittable", {1, 2}, {1, 2, 3}, 2, true, true, false, false, true, sync,
       PromptCacheReuseDecision::extending(Kind::appendMedia, 2, {1, 2, 3})},
      {"new media, not splittable", {1, 2}, {1, 2, 3}, 2, true, false, false, false, true, sync,
       PromptCacheReuseDecision::rebuild()},
      {"mask blocks extending", {1, 2}, {1, 2, 3}, 2, false, false, true, false, true, sync,
       PromptCacheReuseDecision::rebuild()},
      {"drafter must restart", {1, 2}, {1, 2, 3}, 2, false, false, false, true, true, DraftCacheState::mustRestart,
       PromptCacheReuseDecision::extending(Kind::extendDroppingDraft, 2, {1, 2, 3})},
      {"draft out of step", {1, 2}, {1, 2, 3}, 2, false, false, false, true, true, DraftCacheState::outOfStep,
       PromptCacheReuseDecision::rebuild()},
      {"unsynchronized rebuilds", {1, 2}, {1, 2, 3}, 2, false, false, false, false, false, sync,
       PromptCacheReuseDecision::rebuild()},
  };
  const PromptCacheReusePolicy policy{PromptCacheReusePolicy::standardRules()};
  for (const Case& c : cases) {
    PromptCacheTurn turn;
    turn.promptTokens = c.prompt;
    turn.carriesNewMedia = c.newMedia;
    turn.canSplitPreparedMedia = c.splittable;
    turn.carriesAttentionMask = c.mask;
    turn.usesSpeculativeDecoding = c.speculative;
    PromptCacheState state;
    state.cachedTokens = c.cached;
    state.processedTokenCount = static_cast<std::int64_t>(c.cached.size()) + (c.synchronized ? 0 : 1);
    state.isSynchronized = c.synchronized;
    state.maxTrimCount = c.maxTrim;
    state.draftState = c.draft;
    EXPECT_EQ(policy.decide(turn, state), c.expected) << c.name;
  }
}

TEST(SessionState, RecordingReplies) {
  const auto reply = [](std::vector<Generation> events) {
    AssistantGeneration generation;
    for (const auto& event : events) generation.consume(event);
    return generation;
  };
  GenerateCompletionInfo stopped, interrupted, cancelled;
  interrupted.stopReason = GenerateStopReason::interrupted;
  cancelled.stopReason = GenerateStopReason::cancelled;

  // Reasoning left open by a plain stop is not recorded as reasoning.
  Conversation conversation;
  conversation.cachedTokens = {1, 2};
  EXPECT_TRUE(conversation.record(reply({Generation::reasoning("think"), Generation::info(stopped)}), {5, 6}, 3));
  EXPECT_FALSE(conversation.messages.back().reasoning.has_value());
  EXPECT_EQ(conversation.cachedTokens, (std::vector<TokenId>{1, 2, 5}));
  EXPECT_EQ(conversation.uncommittedTokens, std::vector<TokenId>{6});

  // An interrupt closes it; a processed count below the cached one empties
  // the bookkeeping but keeps the reply.
  EXPECT_TRUE(conversation.record(
      reply({Generation::reasoning("think"), Generation::chunk("a"), Generation::info(interrupted)}), {7}, 1));
  EXPECT_EQ(conversation.messages.back().reasoning, std::optional<std::string>("think"));
  EXPECT_TRUE(conversation.cachedTokens.empty());

  // Cancelled, empty and rejected replies are not recorded.
  const RejectedToolCall rejection = RejectedToolCall::make(RejectedToolCall::Reason::malformedSyntax,
                                                            ToolCallFormat::json, std::nullopt, std::nullopt,
                                                            "<tool_call>{", std::nullopt);
  for (const auto& events : std::vector<std::vector<Generation>>{
           {Generation::chunk("a"), Generation::info(cancelled)},
           {Generation::info(stopped)},
           {Generation::chunk("a"), Generation::rejectedToolCall(rejection)}}) {
    Conversation fresh;
    fresh.cachedTokens = {1};
    EXPECT_FALSE(fresh.record(reply(events), {2}, 2));
    EXPECT_TRUE(fresh.messages.empty());
    EXPECT_TRUE(fresh.cachedTokens.empty());
  }
}

TEST(SessionState, TranscriptReplacementAndPlanChecks) {
  RealizedCache realized;
  realized.main = std::make_shared<KVCacheStorage>(KVCacheArray{std::make_shared<KVCacheSimple>()},
                                                   KVCachePlan::disabled(), std::nullopt);
  realized.conversation.emplace();
  realized.conversation->messages = {Message::user("hello")};
  const Cache cache{realized};

  const Cache replaced = cache.replacingTranscript({Message::user("hi")});
  ASSERT_NE(replaced.realized(), nullptr);
  EXPECT_FALSE(replaced.realized()->conversation->transcriptBuiltCache);
  EXPECT_NE(replaced.realized()->main, realized.main);

  Message picture = Message::user("look", {UserInputImage{nd::zeros({2, 2, 3}), std::nullopt}});
  EXPECT_TRUE(std::holds_alternative<Cache::History>(cache.replacingTranscript({picture}).value));
  EXPECT_TRUE(std::holds_alternative<Cache::History>(Cache{}.replacingTranscript({}).value));

  EXPECT_NO_THROW(realized.requirePlan(KVCachePlan::disabled()));
  const KVCachePlan typed(KVCacheConfiguration{}, KVCacheRequestSource::typed);
  try {
    realized.requirePlan(typed);
    FAIL() << "a changed request source must be refused";
  } catch (const ChatSessionError& error) {
    EXPECT_EQ(error.kind(), ChatSessionError::Kind::kvCacheConfigurationChanged);
    EXPECT_STREQ(error.what(),
                 "KV-cache configuration changed after the session cache was realized. Clear the session or "
                 "respond() to rebuild the cache from its retained transcript.");
  }
}

TEST(SessionState, MessagesRender) {
  ToolCall call;
  call.function = ToolCall::Function("clock", {});
  call.id = "c1";
  Message reasoned = Message::assistant("", std::vector<ToolCall>{call});
  reasoned.reasoning = "";
  const std::vector<std::pair<Message, MessageDictionary>> cases = {
      {Message::user("hi"), {{"role", "user"}, {"content", "hi"}}},
      {Message::assistant("x", std::vector<ToolCall>{}), {{"role", "assistant"}, {"content", "x"}, {"tool_calls", MessageDictionary::array()}}},
      {reasoned,
       {{"role", "assistant"},
        {"content", ""},
        {"reasoning_content", ""},
        {"tool_calls",
         {{{"type", "function"}, {"id", "c1"}, {"function", {{"name", "clock"}, {"arguments", MessageDictionary::object()}}}}}}}},
      {Message::toolResult("noon"), {{"role", "tool"}, {"content", "noon"}}},
      {Message::toolResult("noon", std::nullopt, "clock"), {{"role", "tool"}, {"content", "noon"}, {"name", "clock"}}},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(render(message), expected) << expected.dump();
  EXPECT_EQ(roleFromRawValue("user"), Role::user);
  EXPECT_FALSE(roleFromRawValue("User").has_value());
}

TEST(SessionState, SteeringQueueAndRefusals) {
  SessionSteering steering;
  const auto refusal = [&](auto&& action) -> std::optional<SteeringError::Kind> {
    try {
      action();
    } catch (const SteeringError& error) {
      return error.kind();
    }
    return std::nullopt;
  };
  EXPECT_EQ(refusal([&] { steering.steer("go", SteeringPolicy::nextStepBoundary); }),
            SteeringError::Kind::noActiveResponse);
  auto control = std::make_shared<SteeringControl>();
  steering.add(control);
  EXPECT_EQ(refusal([&] { steering.steer(" \n\t", SteeringPolicy::nextStepBoundary); }),
            SteeringError::Kind::emptyInstruction);
  for (std::size_t i = 0; i < SteeringLimits::maxPendingInstructions; ++i) {
    steering.steer(" go ", SteeringPolicy::nextStepBoundary);
  }
  EXPECT_FALSE(control->flags()->early);
  EXPECT_EQ(refusal([&] { steering.steer("go", SteeringPolicy::nextStepBoundary); }), SteeringError::Kind::queueFull);
  const auto taken = control->take(false);
  ASSERT_EQ(taken.size(), SteeringLimits::maxPendingInstructions);
  EXPECT_EQ(taken.front().text, " go ");
  EXPECT_EQ(refusal([&] { steering.steer(std::string(SteeringLimits::maxPendingBytes + 1, 'x'),
                                         SteeringPolicy::nextStepBoundary); }),
            SteeringError::Kind::queueFull);
  steering.steer("now", SteeringPolicy::nextSafeBoundary);
  EXPECT_TRUE(control->flags()->early);
  EXPECT_EQ(control->setSteerable(false).size(), 1u);
  EXPECT_EQ(refusal([&] { steering.steer("go", SteeringPolicy::nextStepBoundary); }),
            SteeringError::Kind::notSteerable);
  EXPECT_FALSE(steering.canSteer());
  steering.interrupt();
  EXPECT_TRUE(control->take(true).empty());
  control->cancel();
  EXPECT_THROW(control->closeAndTake(), TaskCancelledError);
  EXPECT_EQ(refusal([&] { steering.interrupt(control->responseID); }), SteeringError::Kind::responseEnded);
}

TEST(SessionState, DraftLengthBelowOneIsRefused) {
  for (std::int64_t length : {0, -2}) {
    try {
      SpeculativeDecodingConfig(10, length, [] { return std::shared_ptr<ModelContainer>(); });
      FAIL() << length;
    } catch (const SpeculativeDecodingConfigurationError& error) {
      EXPECT_EQ(error.draftLength(), length);
    }
  }
  int loads = 0;
  const SpeculativeDecodingConfig deferred(-5, 2, [&] {
    ++loads;
    return std::shared_ptr<ModelContainer>();
  });
  EXPECT_EQ(deferred.estimatedDraftModelBytes(), 0);
  EXPECT_EQ(deferred.draftModel(), nullptr);
  deferred.loadDraftModel();
  deferred.loadDraftModel();
  EXPECT_EQ(loads, 2);
}

TEST(SessionState, VocabularyProjectionInputKeepsTheTailWithTheSamePartitions) {
  using nd::QuantizationMode;
  using nd::nn::QuantizedLinear;
  struct Case {
    const char* name;
    std::int64_t batch, length, vocabulary, bits;
    bool quantized;
    std::int64_t expectedLength;
  };
  const std::vector<Case> cases = {
      {"too short", 1, 96, 64, 4, true, 96},
      {"first offset", 1, 97, 64, 4, true, 33},
      {"two rows", 2, 200, 64, 4, true, 200},
      {"full precision", 1, 200, 64, 4, false, 200},
      {"three bits", 1, 200, 64, 3, true, 200},
      // The partition count of the whole sequence (1) comes back only once
      // 552 rows remain.
      {"searched offset", 1, 1000, 512, 4, true, 552},
  };
  for (const Case& c : cases) {
    std::shared_ptr<nd::nn::Module> projection;
    if (c.quantized) {
      projection = std::make_shared<QuantizedLinear>(256, c.vocabulary, false, 64, c.bits, QuantizationMode::affine);
    } else {
      projection = std::make_shared<nd::nn::Linear>(256, c.vocabulary, false);
    }
    const nd::Array hidden = nd::zeros({c.batch, c.length, 256});
    EXPECT_EQ(quantizedVocabularyProjectionInput(hidden, *projection).dim(1), c.expectedLength) << c.name;
  }
}

}  // namespace
}  // namespace zizezuderar::chat
