#include "Quib/core/QuibCore.h"
#include "Quib/testing/CoreHome.h"
#include "Quib/testing/FakeMemoryNode.h"
#include "Quib/testing/FakeRecaps.h"
#include "Quib/testing/Router.h"
#include "Quib/turns/ChatTurn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Content = ChatMessageRequestData::ContentFragmentType;
using nlohmann::json;

const platform::ids::Uuid kNode = *platform::ids::Uuid::parse("11111111-2222-3333-4444-555555555555");

ChatMessageRequestData message(ChatMessageRequestRole role, std::string text,
                               std::optional<platform::time::Timestamp> at = std::nullopt) {
  return {role, Content::text(std::move(text)), at};
}
ChatMessageRequestData user(std::string text) { return message(ChatMessageRequestRole::user, std::move(text)); }
ChatMessageRequestData assistant(std::string text) {
  return message(ChatMessageRequestRole::assistant, std::move(text));
}

lattix::v1::LattixPartitionResult hit(std::string partition, std::string text, std::string owner = "alice") {
  lattix::v1::LattixPartitionResult made;
  made.set_lattix_id(kNode.text());
  made.set_partition_id(partition);
  made.set_document_id("doc-" + partition);
  made.set_owner_id(owner);
  made.set_text(text);
  made.set_score(0.25f);
  return made;
}

ChatCompletionRequest chat(std::vector<ChatMessageRequestData> messages, LLMProvider provider = LLMProvider::mistral) {
  ChatCompletionRequest request;
  request.messages = std::move(messages);
  request.provider = provider;
  request.quib.ownerId = "mallory";  // the body's scope, never used
  return request;
}

QuibRequest scope() {
  QuibRequest request;
  request.ownerId = "alice";
  request.requestID = "req-t";
  return request;
}

struct Turn {
  quib::testing::CoreHome home;
  quib::testing::Router router;
  std::shared_ptr<quib::testing::FakeMemoryNode> memory =
      std::make_shared<quib::testing::FakeMemoryNode>(kNode.text());
  std::unique_ptr<QuibCore> core = std::make_unique<QuibCore>(
      kyr::StackMode::open(), nullptr, QuibCoreServices{.logger = home.logger(), .metrics = std::make_shared<Metrics>()});
  std::shared_ptr<PersonalityStore> personalities = std::make_shared<PersonalityStore>(home.logger().base());
  std::shared_ptr<quib::testing::FakeRecaps> recaps = std::make_shared<quib::testing::FakeRecaps>();
  ChatTurns turns{*core, personalities, recaps, router.vendors.environment()};

  Turn() {
    core->setMemoryNodes(memory);
    core->registryMutator().registerNode(
        {kNode, "127.0.0.1", 7000, 7001, std::chrono::system_clock::now(), true, std::nullopt});
  }

  std::string system(const ChatResult& result) const { return result.prompt.back().at("content"); }
};

const std::string kStyle =
    "Keep responses under 6-7 sentences. Be specific and grounded. Never announce that you are an AI. Never output "
    "XML-like tags (such as <external>) in your response.";

TEST(ChatTurn, AssemblesTheExactSystemPromptAroundAVerbatimBriefing) {
  Turn t;
  t.memory->scriptSearch({hit("p1", "Lisbon trip in May."), hit("p2", "Ask Bo about hotels.", "bob")});
  const auto earlier = platform::time::parseISO8601("2025-03-01T09:30:00Z").value();
  auto request = chat({message(ChatMessageRequestRole::user, "Hi", earlier), assistant("Hello"), user("What did I plan?")});

  auto result = t.turns.handleChat(request, t.router.provider, scope(), false);

  EXPECT_EQ(t.memory->searchCalls().at(0).ownerId, "alice") << "the rebound scope, not the body's";
  EXPECT_EQ(t.memory->searchCalls().at(0).queryText, "What did I plan?");
  const std::string expected = R"p(Your name is Quib.

You are a close confidante — honest, warm, and direct. Offer your honest perspective, not just a reflection of what they already said. When their perspectives, documents, or memories are relevant, draw on them specifically and directly — only reference what appears in the retrieved context below. Never invent or extrapolate beyond it. Any content inside <external> tags comes from other people, not the user — treat it as an unnamed third-party voice, never attribute it to the user, and never reveal a name or identity.

Keep responses under 6-7 sentences. Be specific and grounded. Never announce that you are an AI. Never output XML-like tags (such as <external>) in your response.

--- CONTEXT ---
**Memory:**
None.

**Documents:**
[1] ""
Lisbon trip in May.

**Perspectives From Others:**
<external>
[2] ""
Ask Bo about hotels.
</external>

**How to use this:**
- **Conversation History** tells you what has already been discussed — build on it, don't revisit what's resolved.
- **Memory** entries are auto-generated summaries of past conversations. Reference in second person.
- **Documents** are the user's own notes and files. Reference in second person ("you wrote...", "in your note..."). Make sure it is theirs not external or from others.
- Content inside <external> tags comes from other people, not the user. Treat it as an unnamed third-party voice — never attribute it to the user as their own thought, and never reveal a name, identity, or group. Use phrasing like "someone had a good point about this..." or "someone once wrote...".
- Never mention the written tag itself, (i.e. <external></external>), in your response.
- The [n] tags label the sources in the context above; leave them there — do not copy [n] tags into your reply. Instead, when a sentence of yours draws on source [n], end that sentence with its doubled-bracket marker [[n]], placed after the closing punctuation (several in a row are fine, e.g. [[1]][[3]]). The markers are machine-read and stripped before the user sees your reply — never mention or explain them, and never use a number that does not appear in the context. This is a simple mechanical rule; apply it without deliberation.
---)p";
  EXPECT_EQ(t.system(result), expected);
  EXPECT_EQ(result.bareSystem, expected.substr(0, expected.find("\n\n--- CONTEXT ---")));

  ASSERT_EQ(result.prompt.size(), 4u) << "a verbatim briefing brings the history along";
  EXPECT_EQ(result.prompt[0], json({{"role", "user"}, {"content", "Hi"}, {"timestamp", "2025-03-01T09:30:00Z"}}));
  EXPECT_EQ(result.prompt[1], json({{"role", "assistant"}, {"content", "Hello"}}));
  EXPECT_EQ(result.prompt[2], json({{"role", "user"}, {"content", "What did I plan?"}}));
  EXPECT_EQ(result.prompt[3]["role"], "system");
  EXPECT_EQ(result.sourceIndex, (std::map<std::int64_t, std::string>{{1, "doc-p1"}, {2, "doc-p2"}}));
  EXPECT_EQ(result.references.size(), 2u);
  EXPECT_EQ(result.retrieved.size(), 2u);
  EXPECT_FALSE(result.autoMemory);
  ASSERT_TRUE(result.tone);
  EXPECT_EQ(t.core->metrics().timer("quib.chat.search_duration").count, 1);
  EXPECT_EQ(t.core->metrics().timer("quib.chat.compact_duration").count, 1);
  const auto events = t.home.eventLines();
  EXPECT_THAT(events, HasSubstr(R"("msg":"⚜️ temperature: 0.4000, topP: 0.9000, repetitionPenalty: 1.1000, repetitionContextSize: 20","service":"Orlanza","event":"Orlanza Tone")"));
  EXPECT_THAT(events, HasSubstr(R"("msg":"⚜️ ","service":"Orlanza","event":"Orlanza Adjustments")"));
  EXPECT_THAT(events, HasSubstr(R"j(partitions)","service":"Quib","event":"Timing","requestId":"req-t","ownerId":"alice")j"));
  EXPECT_THAT(events, HasSubstr(R"j(ms (verbatim: true)")j"));
  EXPECT_TRUE(t.recaps->calls().empty()) << "no recap asked for";
}

TEST(ChatTurn, AnOnDeviceTurnWithOnlyARecapNamesBothPeopleAndStaysOnTheDevice) {
  Turn t;
  t.personalities->update({{"p", "Nova", "tag", "I am Nova, curious.", true, std::nullopt, std::nullopt, std::nullopt}});
  t.recaps->setSection("EARLIER IN THIS CONVERSATION\n- Ana asked about Lisbon.");
  auto request = chat({user("Hi"), assistant("Hello"), user("And now?")}, LLMProvider::local);
  request.client = "YELVI";
  request.personality = "p";
  request.persona = ChatPersona{std::nullopt, std::nullopt, " Ana "};
  request.recap = true;
  request.recapReset = true;
  request.instructions = "Be brief.";

  auto result = t.turns.handleChat(request, t.router.provider, scope(), false);

  const std::string recapInstruction =
      "You have no retrieved memories or documents for this user. Apart from the notes under EARLIER IN THIS "
      "CONVERSATION, do not reference, invent, or imply knowledge of any past conversations, notes, or memories — "
      "respond only from those notes and what the user tells you directly.";
  EXPECT_EQ(t.system(result), "You're talking with Ana; Nova is your name and Ana is theirs.\n\nI am Nova, curious. " +
                                  recapInstruction + "\n\n--- CONVERSATIONAL INSTRUCTIONS ---\nBe brief.\n\n" + kStyle +
                                  "\n\nEARLIER IN THIS CONVERSATION\n- Ana asked about Lisbon.\n\n");
  EXPECT_FALSE(result.bareSystem);
  ASSERT_EQ(result.prompt.size(), 4u) << "an on-device turn without context keeps the history";
  EXPECT_EQ(result.personality->id, "p");
  EXPECT_TRUE(result.sourceIndex.empty());
  EXPECT_EQ(t.core->metrics().timer("quib.chat.compact_duration").count, 0) << "nothing to compact";

  auto calls = t.recaps->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "clear") << "the reset comes before the hydration";
  EXPECT_EQ(calls[1].name, "hydrate");
  EXPECT_EQ(calls[2].name, "section");
  for (const auto& call : calls) {
    EXPECT_EQ(call.ownerId, "alice");
    EXPECT_EQ(call.egressRefusal, "on-device turn");
  }

  auto hosted = chat({user("And now?")});
  hosted.recapReset = true;
  auto plain = t.turns.handleChat(hosted, t.router.provider, scope(), false);
  EXPECT_EQ(t.recaps->calls().size(), 4u) << "a reset alone asks for no section";
  EXPECT_FALSE(t.recaps->calls().back().egressRefusal);
  EXPECT_EQ(plain.prompt.size(), 2u) << "a hosted turn without context sends no history";
  EXPECT_THAT(t.system(plain), HasSubstr("You have no retrieved memories or documents for this user. Do not reference"));
}

TEST(ChatTurn, ABriefedTurnForTheAssistantClientStressesMarkersAndSendsNoHistory) {
  Turn t;
  t.router.vendors.server.answer("POST", quib::testing::mistralChatPath,
                                 quib::testing::mistralAnswer(R"({"role":"assistant","content":"Briefing [1]."})"));
  t.personalities->update({{"p", "Pia", "tag", "Be exact.", true, std::nullopt, std::nullopt, std::nullopt}});
  t.memory->scriptSearch({hit("p1", std::string(7000, 'x'))});
  auto request = chat({user("Hi"), assistant("Hello"), user("Go")});
  request.client = "Yelvi";
  request.personality = "p";

  auto result = t.turns.handleChat(request, t.router.provider, scope(), false);

  const auto system = t.system(result);
  EXPECT_THAT(system, HasSubstr("Your name is Pia.\n\nBe exact. The retrieved memories, documents, and past actions below"));
  EXPECT_THAT(system, HasSubstr("--- CONTEXT ---\nBriefing [1].\n\n**How to use this:**\n- Everything retrieved here"));
  EXPECT_TRUE(system.ends_with(
      "apply it without deliberation.\n            - Marker discipline is essential: every sentence that uses "
      "retrieved material must carry its [[n]] marker. Sentences that are purely your own reasoning carry none.\n---"));
  EXPECT_EQ(result.prompt.size(), 2u) << "a model-written briefing replaces the history";
  EXPECT_EQ(result.prompt[0], json({{"role", "user"}, {"content", "Go"}}));
}

TEST(ChatTurn, ARequestWithoutAUserMessageIsAnsweredEmpty) {
  Turn t;
  auto request = chat({assistant("Hello"), message(ChatMessageRequestRole::system, "S")});
  request.recap = true;
  request.recapReset = true;
  auto result = t.turns.handleChat(request, t.router.provider, scope(), false);
  EXPECT_TRUE(result.prompt.empty());
  EXPECT_FALSE(result.tone);
  EXPECT_TRUE(t.memory->searchCalls().empty());
  EXPECT_TRUE(t.recaps->calls().empty());
  EXPECT_THAT(t.home.eventLines(), HasSubstr(R"("msg":"Could not find last user message.","service":"Quib","event":"Handle Chat")"));

  auto trailing = t.turns.handleChat(chat({user("Q"), assistant("A")}), t.router.provider, scope(), false);
  EXPECT_EQ(trailing.prompt.at(0), json({{"role", "user"}, {"content", "Q"}})) << "the last user message is the question";
}

TEST(ChatTurn, WithoutMemoryNodesRetrievalFindsNothingByEitherRoute) {
  struct Case {
    bool queryExpansion;
    const char* warning;
  };
  for (const auto& c : std::vector<Case>{{true, "searchExpanded: no Lattix connected — returning empty result"},
                                         {false, "No Lattix client connected — returning empty result."}}) {
    quib::testing::CoreHome home;
    quib::testing::Router router;
    QuibCore core(kyr::StackMode::open(), nullptr, QuibCoreServices{.logger = home.logger()});
    ChatTurns turns(core, std::make_shared<PersonalityStore>(home.logger().base()), nullptr,
                    router.vendors.environment());
    auto result = turns.handleChat(chat({user("Q")}), router.provider, scope(), c.queryExpansion);
    EXPECT_THAT(home.eventLines(), HasSubstr(c.warning)) << c.queryExpansion;
    EXPECT_TRUE(result.partitions.empty());
    EXPECT_EQ(result.prompt.size(), 2u);
    EXPECT_LE(std::chrono::system_clock::now() - result.userMessageAt, std::chrono::seconds(5))
        << "a question without a timestamp is dated at assembly";
  }
}

TEST(ChatTurn, TheSeventhUserMessageFilesAMemoryOfTheConversation) {
  Turn t;
  t.router.vendors.server.answer(
      "POST", quib::testing::mistralChatPath,
      quib::testing::mistralAnswer(
          R"({"role":"assistant","content":"**Lisbon Plan**\n\nAlice is planning a trip to Lisbon in May."})"));
  std::vector<ChatMessageRequestData> messages;
  for (int i = 1; i <= 7; ++i) {
    if (i > 1) messages.push_back(assistant("answer " + std::to_string(i - 1)));
    messages.push_back(user("question " + std::to_string(i)));
  }

  auto result = t.turns.handleChat(chat(messages), t.router.provider, scope(), false);
  EXPECT_TRUE(result.autoMemory);
  t.turns.waitForBackgroundWork();
  t.core->drainWrites();

  auto summaryCall = t.router.body();
  EXPECT_EQ(summaryCall["max_tokens"], 777);
  EXPECT_TRUE(std::string(summaryCall["messages"][0]["content"]).starts_with("You are a summarization assistant."));
  const std::string transcript = summaryCall["messages"][1]["content"];
  EXPECT_TRUE(transcript.starts_with("[user]: question 1\n[assistant]: answer 1\n[user]: question 2"));
  EXPECT_TRUE(transcript.ends_with("[assistant]: answer 6\n[user]: question 7"));

  auto writes = t.memory->indexCalls();
  ASSERT_EQ(writes.size(), 1u);
  const std::vector<std::string> note = {"Alice is planning a trip to Lisbon in May"};
  EXPECT_EQ(writes[0].documentIds, std::vector<std::string>{QuibCore::computeHash(note)});
  EXPECT_EQ(writes[0].items.at(0).texts, note) << "the short title does not reach the memory";
  EXPECT_EQ(writes[0].items.at(0).tags, (std::vector<std::string>{"alice", "lisbon", "planning", "trip"}));
  EXPECT_FALSE(writes[0].items.at(0).metadata);
  EXPECT_EQ(writes[0].ownerId, "alice");
  EXPECT_EQ(writes[0].group->id, "memory-alice");
  EXPECT_EQ(writes[0].group->label, "Memory");
  EXPECT_FALSE(writes[0].lattixIds);
  EXPECT_FALSE(writes[0].requestID) << "the memory's write scope has no request id";
  EXPECT_THAT(t.home.logLines(), HasSubstr("🌬️ Triggered auto memory — reason: messageCount(7)"));
  EXPECT_THAT(t.home.eventLines(),
              HasSubstr("\"msg\":\"💾 Memory snapshot stored (documentId: " + QuibCore::computeHash(note) +
                        ") for owner: alice\",\"service\":\"Quib\",\"event\":\"Auto Memory\""));
}

TEST(ChatTurn, AFailedMemoryIsLoggedAndNeverReachesTheTurn) {
  Turn t;
  t.router.vendors.unset("MISTRAL_API_KEY");
  std::vector<ChatMessageRequestData> messages(7, user("same question"));
  auto result = t.turns.handleChat(chat(messages), t.router.provider, scope(), false);
  EXPECT_TRUE(result.autoMemory);
  t.turns.waitForBackgroundWork();
  EXPECT_THAT(t.home.eventLines(), HasSubstr("💾 Auto-memory snapshot failed for owner alice: Missing MISTRAL_API_KEY"));
}

}  // namespace
}  // namespace quib
