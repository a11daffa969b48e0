// Multi-turn chats over the scripted chat model: streaming, reuse of the
// prompt cache across turns, saving and forking caches, tool-call rounds and
// their limit, steering and a consumer that goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "ZIZEZUderar/session/ChatSession.h"
#include "ZIZEZUderar/testing/ScriptedChatModel.h"

namespace zizezuderar::chat {
namespace {

using testing::ScriptedChatModel;

const std::string kClockCall = R"({"arguments":{},"name":"clock"})";

std::vector<ScriptedChatModel::Rule> rules() {
  return {{{"<a>"}, "hi"},
          {{"hi"}, "<e>"},
          {{"again", "<e>", "<a>"}, "bye"},
          {{"bye"}, "<e>"},
          {{"clock", "<e>", "<a>"}, "<tool_call>"},
          {{"<tool_call>"}, kClockCall},
          {{kClockCall}, "</tool_call>"},
          {{"</tool_call>"}, "<e>"},
          {{"noon", "<e>", "<a>"}, "ok"},
          {{"loop", "<e>", "<a>"}, "<tool_call>"},
          {{"ok"}, "<e>"},
          {{"long", "<e>", "<a>"}, "long"},
          {{"long"}, "long"},
          {{"steer", "<e>", "<a>"}, "ok"},
          {{"bad", "<e>", "<a>"}, "<tool_call>"},
          {{"bad", "<e>", "<a>", "<tool_call>"}, "</tool_call>"}};
}

ChatSessionOptions greedy() {
  ChatSessionOptions options;
  GenerateParameters parameters;
  parameters.temperature = 0;
  parameters.maxTokens = 400;
  options.generateParameters = parameters;
  options.tools = std::vector<MessageDictionary>{
      {{"type", "function"},
       {"function", {{"name", "clock"}, {"parameters", {{"type", "object"}, {"properties", MessageDictionary::object()}}}}}}};
  return options;
}

struct Fixture {
  std::shared_ptr<ScriptedChatModel> model = std::make_shared<ScriptedChatModel>(rules());
  std::shared_ptr<ModelContainer> container = testing::scriptedChatContainer(model);
};

std::filesystem::path scratchFile(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         (name + "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
          std::to_string(reinterpret_cast<std::uintptr_t>(&name)) + ".safetensors");
}

TEST(SessionTurn, StreamsAndSecondTurnPrefillsOnlyTheNewTokens) {
  Fixture f;
  ChatSessionOptions options = greedy();
  options.instructions = "be brief";
  ChatSession session(f.container, options);

  auto stream = session.streamResponse("hello");
  std::vector<std::string> pieces;
  while (auto piece = stream->next()) pieces.push_back(*piece);
  EXPECT_EQ(pieces, std::vector<std::string>{"hi"});
  // "<s>be brief<e><u>hello<e><a>" is prefilled whole, then "hi" and the
  // end token are fed one at a time.
  EXPECT_EQ(f.model->calls(), (std::vector<std::int64_t>{7, 1, 1}));
  EXPECT_EQ(session.cacheStatus().processedTokenCount(), 9);

  EXPECT_EQ(session.respond("again"), "bye");
  // The cache holds the first prompt and "hi<e>"; only "<u>again<e><a>" is new.
  EXPECT_EQ(f.model->calls(), (std::vector<std::int64_t>{7, 1, 1, 4, 1, 1}));
  EXPECT_EQ(session.cacheStatus().phase(), KVCacheStatus::Phase::realized);
}

TEST(SessionTurn, EditedHistoryRewindsToTheCommonPrefix) {
  Fixture f;
  ChatSession session(f.container, greedy());
  EXPECT_EQ(session.respond("hello"), "hi");
  // A fork with a history that shares the first user message but not the
  // reply keeps the cache up to where the two agree.
  auto fork = session.fork(std::vector<Message>{Message::user("hello"), Message::assistant("bye")});
  EXPECT_EQ(fork->respond("again"), "bye");
  const auto calls = f.model->calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[3], 6);  // "bye<e><u>again<e><a>" after "<u>hello<e><a>"
}

TEST(SessionTurn, SavedCacheReloadsAndForksAreIndependent) {
  Fixture f;
  ChatSession session(f.container, greedy());
  const auto path = scratchFile("session-cache");
  EXPECT_THROW(
      {
        try {
          session.saveCache(path);
        } catch (const ChatSessionError& error) {
          EXPECT_STREQ(error.what(),
                       "No KV cache is available. Call respond() or streamResponse() before saveCache(to:).");
          throw;
        }
      },
      ChatSessionError);
  EXPECT_FALSE(session.kvCacheRuntimeReport().has_value());

  EXPECT_EQ(session.respond("hello"), "hi");
  session.saveCache(path);
  const PromptCacheSnapshot snapshot = loadPromptCacheSnapshot(path);
  std::filesystem::remove(path);
  EXPECT_TRUE(snapshot.metadata.empty());
  ASSERT_EQ(snapshot.cache.size(), 1u);
  EXPECT_EQ(snapshot.cache[0]->offset(), 6);

  // A session over a bare model context and the file's layers.
  ChatSession restored(f.container->perform([](const ModelContext& context) { return context; }), snapshot,
                       greedy());
  EXPECT_EQ(restored.cacheStatus().processedTokenCount(), 6);
  EXPECT_EQ(restored.respond("again"), "bye");

  auto fork = session.fork();
  EXPECT_EQ(fork->respond("again"), "bye");
  EXPECT_EQ(fork->cacheStatus().processedTokenCount(), 12);
  EXPECT_EQ(session.cacheStatus().processedTokenCount(), 6);

  // Other KV-cache settings no longer describe the realized cache; the next
  // turn rebuilds it from the transcript.
  session.generateParameters.kvCache = KVCacheConfiguration{};
  EXPECT_THROW(session.kvCacheRuntimeReport(), ChatSessionError);
  EXPECT_EQ(session.respond("again"), "bye");
  EXPECT_EQ(session.cacheStatus().processedTokenCount(), 12);

  session.clear();
  EXPECT_EQ(session.cacheStatus().phase(), KVCacheStatus::Phase::planned);
  EXPECT_FALSE(session.kvCacheRuntimeReport().has_value());
}

TEST(SessionTurn, DraftModelLoadedOnFirstUseServesEveryTurnAndFork) {
  Fixture f;
  std::atomic<int> loads = 0;
  auto draft = std::make_shared<ScriptedChatModel>(rules());
  ChatSessionOptions options = greedy();
  options.speculativeDecoding = SpeculativeDecodingConfig(1 << 20, 2, [&] {
    ++loads;
    return testing::scriptedChatContainer(draft);
  });
  ChatSession session(f.container, options);
  EXPECT_EQ(loads.load(), 0);
  EXPECT_EQ(session.respond("hello"), "hi");
  EXPECT_EQ(session.respond("again"), "bye");
  auto fork = session.fork();
  EXPECT_EQ(fork->respond("again"), "bye");
  EXPECT_EQ(loads.load(), 1);
  EXPECT_FALSE(draft->calls().empty());
}

TEST(SessionTurn, ToolCallsRunInTheTurnAndTheirRoundsAreCapped) {
  Fixture f;
  ChatSessionOptions options = greedy();
  std::vector<std::string> dispatched;
  options.toolDispatch = [&](const ToolCall& call) {
    dispatched.push_back(call.function.name);
    return std::string("noon");
  };
  ChatSession session(f.container, options);
  auto stream = session.streamDetails("clock");
  std::string text;
  while (auto event = stream->next()) {
    EXPECT_FALSE(event->toolCall().has_value()) << "dispatched calls stay inside the turn";
    if (auto chunk = event->chunk()) text += *chunk;
  }
  EXPECT_EQ(text, "ok");
  EXPECT_EQ(dispatched, std::vector<std::string>{"clock"});
  // The next turn extends the transcript holding the call and its result.
  EXPECT_EQ(session.respond("again"), "bye");

  Fixture looping;
  ChatSessionOptions loopOptions = greedy();
  std::atomic<int> calls = 0;
  loopOptions.toolDispatch = [&](const ToolCall&) {
    ++calls;
    return std::string("loop");
  };
  ChatSession endless(looping.container, loopOptions);
  endless.maxToolCallRounds = 3;
  EXPECT_THROW(endless.respond("clock"), ToolCallRoundLimitError);
  EXPECT_EQ(calls.load(), 3);
  // The session stays usable after the failed turn.
  EXPECT_EQ(endless.respond("again"), "bye");
}

TEST(SessionTurn, ToolCallsWithoutDispatchReachTheCaller) {
  Fixture f;
  ChatSession session(f.container, greedy());
  auto stream = session.streamDetails("clock");
  std::vector<ToolCall> calls;
  while (auto event = stream->next()) {
    if (auto call = event->toolCall()) calls.push_back(*call);
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function.name, "clock");
}

TEST(SessionTurn, SteeringInstructionsAreAppliedBeforeTheNextRound) {
  Fixture f;
  ChatSession session(f.container, greedy());
  auto stream = session.streamDetails("long");
  const auto response = session.latestResponse();
  ASSERT_TRUE(response.has_value());
  EXPECT_TRUE(session.canSteer(response));
  EXPECT_FALSE(session.canSteer(ResponseID::random()));
  const auto first = session.steer("steer", SteeringPolicy::nextSafeBoundary, response);
  const auto second = session.steer("steer", SteeringPolicy::nextStepBoundary);
  std::string text;
  std::optional<std::size_t> appliedAt;
  while (auto event = stream->next()) {
    if (auto chunk = event->chunk()) text += *chunk;
    if (auto steering = event->steering()) {
      ASSERT_NE(steering->appliedIds(), nullptr);
      EXPECT_EQ(*steering->appliedIds(), (std::vector<platform::ids::Uuid>{first, second}));
      appliedAt = text.size();
    }
  }
  ASSERT_GE(text.size(), 6u);
  EXPECT_EQ(text.substr(0, 4), "long");
  // Both instructions went in as one message ("steer\n\nsteer"), answered
  // by the next round.
  EXPECT_EQ(text.substr(text.size() - 2), "ok");
  EXPECT_EQ(appliedAt, text.size() - 2);
  session.synchronize();
  EXPECT_FALSE(session.latestResponse().has_value());
  EXPECT_THROW(session.steer("steer"), SteeringError);
}

TEST(SessionTurn, InstructionsThatCannotBeAppliedAreReportedInTheStream) {
  Fixture f;
  ChatSession session(f.container, greedy());
  // A reply with a tool call and no dispatch cannot be continued.
  auto stream = session.streamDetails("clock");
  const auto id = session.steer("steer", SteeringPolicy::nextStepBoundary);
  std::optional<SteeringFailure> failure;
  while (auto event = stream->next()) {
    if (auto steering = event->steering()) failure = *steering->failure();
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, (SteeringFailure{{id}, {"steer"}, SteeringError::Kind::toolResultsRequired}));
}

TEST(SessionTurn, RejectedToolCallFailsTheTextStreamAndLeavesNoTrace) {
  Fixture f;
  ChatSession session(f.container, greedy());
  EXPECT_THROW(session.respond("bad"), RejectedToolCallError);
  // The detailed stream shows the rejection and ends normally.
  auto details = session.streamDetails("bad");
  bool rejected = false;
  while (auto event = details->next()) rejected = rejected || event->rejectedToolCall().has_value();
  EXPECT_TRUE(rejected);
  // Neither "bad" message stayed in the transcript: the next turn rebuilds
  // its cache from "<u>again<e><a>" alone.
  const std::size_t before = f.model->calls().size();
  EXPECT_EQ(session.respond("again"), "bye");
  EXPECT_EQ(f.model->calls().at(before), 4);
}

TEST(SessionTurn, AnEmptyTurnGeneratesNothingAndRealizesTheCache) {
  Fixture f;
  ChatSession session(f.container, {Message::user("hello")}, greedy());
  EXPECT_EQ(session.respond(std::vector<Message>{}), "");
  EXPECT_TRUE(f.model->calls().empty());
  EXPECT_EQ(session.cacheStatus().phase(), KVCacheStatus::Phase::realized);
}

TEST(SessionTurn, ConsumerThatLeavesCancelsTheTurnAndTheSessionGoesOn) {
  Fixture f;
  ChatSessionOptions options = greedy();
  options.generateParameters->maxTokens = 100000;
  ChatSession session(f.container, options);
  {
    auto stream = session.streamResponse("long");
    EXPECT_EQ(stream->next(), std::optional<std::string>("long"));
  }
  session.synchronize();
  EXPECT_EQ(session.respond("hello"), "hi");
}

TEST(SessionTurn, TurnsOfOneSessionRunOneAfterAnother) {
  Fixture f;
  ChatSession session(f.container, greedy());
  auto first = session.streamResponse("hello");
  auto second = session.streamResponse("again");
  std::string a, b;
  while (auto piece = second->next()) b += *piece;
  while (auto piece = first->next()) a += *piece;
  EXPECT_EQ(a, "hi");
  EXPECT_EQ(b, "bye");
  // The second turn extended the first one's cache.
  EXPECT_EQ(f.model->calls(), (std::vector<std::int64_t>{4, 1, 1, 4, 1, 1}));
}

}  // namespace
}  // namespace zizezuderar::chat
