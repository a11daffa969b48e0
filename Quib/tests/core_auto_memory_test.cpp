#include "Kyr/records/KyrRecord.h"
#include "Quib/core/QuibCore.h"
#include "Quib/testing/CoreHome.h"
#include "Quib/testing/FakeMemoryNode.h"
#include "Quib/testing/FakeRecaps.h"
#include "Quib/testing/Router.h"
#include "Quib/turns/AutoMemory.h"
#include "Quib/turns/Sanitize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::HasSubstr;

const platform::ids::Uuid kNode = *platform::ids::Uuid::parse("11111111-2222-3333-4444-555555555555");

struct Memory {
  quib::testing::CoreHome home;
  quib::testing::Router router;
  std::shared_ptr<quib::testing::FakeMemoryNode> memory =
      std::make_shared<quib::testing::FakeMemoryNode>(kNode.text());
  QuibCore core{kyr::StackMode::open(), nullptr, QuibCoreServices{.logger = home.logger()}};
  quib::testing::FakeRecaps recaps;

  Memory() {
    core.setMemoryNodes(memory);
    core.registryMutator().registerNode(
        {kNode, "127.0.0.1", 7000, 7001, std::chrono::system_clock::now(), true, std::nullopt});
  }

  void summary(const std::string& content) {
    router.vendors.server.answer("POST", quib::testing::mistralChatPath,
                                 quib::testing::mistralAnswer(nlohmann::json{{"role", "assistant"}, {"content", content}}.dump()));
  }
  void run(const std::vector<HistoryEntry>& messages, const std::string& recent, const QuibRequest& request,
           bool recap = false) {
    autoMemorize(core, messages, recent, request, router.provider, LLMProvider::mistral, recap, &recaps);
    core.drainWrites();
  }
};

QuibRequest scope() {
  QuibRequest request;
  request.ownerId = "alice";
  request.requestID = "req-m";
  return request;
}

TEST(AutoMemory, ThePolicyFiresOnEverySeventhMessageAndOnATopicChange) {
  quib::testing::CoreHome home;
  Orlanza orlanza(home.logger());
  const auto policy = AutoMemoryPolicy::either();
  struct Case {
    std::int64_t userMessages;
    std::optional<std::string> reasons;
  };
  for (const auto& c : std::vector<Case>{{0, std::nullopt}, {6, std::nullopt}, {7, "messageCount(7)"},
                                         {8, std::nullopt}, {14, "messageCount(14)"}}) {
    EXPECT_EQ(autoMemoryReasons(policy, c.userMessages, orlanza, "alice"), c.reasons) << c.userMessages;
  }
  orlanza.cache().write([](std::optional<OrlanzaRegistry>& registry) {
    registry = OrlanzaRegistry{};
    registry->lastTrajectories[QuibRegistry::Owner{"alice"}].sessionBoundaryDetected = true;
    registry->lastTrajectories[QuibRegistry::Owner{"bob"}].sessionBoundaryDetected = false;
  });
  EXPECT_EQ(autoMemoryReasons(policy, 13, orlanza, "alice"), "topicChange");
  EXPECT_EQ(autoMemoryReasons(policy, 14, orlanza, "alice"), "messageCount(14), topicChange");
  EXPECT_EQ(autoMemoryReasons(policy, 13, orlanza, "bob"), std::nullopt);
  EXPECT_EQ(autoMemoryReasons({policy.triggers, true}, 7, orlanza, "bob"), std::nullopt) << "all must fire";
}

TEST(AutoMemory, SkipsConversationsAndSummariesWithNothingToKeep) {
  Memory m;
  m.run({}, "", scope());
  EXPECT_TRUE(m.router.vendors.server.requests().empty()) << "no transcript, no model call";
  EXPECT_THAT(m.home.logLines(), HasSubstr("💾 No conversation content to summarise — skipping."));

  m.summary("  \n **Short title** \n");
  m.run({}, "Hi", scope(), true);
  EXPECT_THAT(m.home.eventLines(),
              HasSubstr("⚠️ Auto Memory: sanitized summary produced no usable text — skipping memory snapshot."));
  EXPECT_EQ(m.recaps.calls().size(), 1u) << "the recap gets the summary even when no memory is filed";
  EXPECT_TRUE(m.memory->indexCalls().empty());
}

TEST(AutoMemory, AnAppsMemoryIsItsRecordOnTheOwnersPersonalNode) {
  Memory m;
  m.summary("**Title**\n\nAlice is planning a trip to Lisbon in May.");
  auto request = scope();
  request.callerApp = kyr::KyrApp("notes");
  request.personalLattixId = kNode.text();
  m.run({{"user", "Where to go?", std::nullopt}}, "Lisbon?", request, true);

  ASSERT_EQ(m.recaps.calls().size(), 1u);
  EXPECT_EQ(m.recaps.calls()[0].summary, "**Title**\n\nAlice is planning a trip to Lisbon in May.");
  auto writes = m.memory->indexCalls();
  ASSERT_EQ(writes.size(), 1u);
  const auto fingerprint = QuibCore::computeHash({"Alice is planning a trip to Lisbon in May"});
  EXPECT_EQ(writes[0].documentIds, std::vector<std::string>{"notes/memory/" + fingerprint});
  EXPECT_EQ(writes[0].lattixIds, std::vector<std::string>{kNode.text()});
  EXPECT_EQ(writes[0].group->id, kyr::KyrRecord::groupID(kyr::KyrApp("notes"), "memory-alice"));
  ASSERT_TRUE(writes[0].items[0].metadata);
  const auto& bytes = *writes[0].items[0].metadata;
  auto record = kyr::KyrRecord::decode(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, fingerprint);
  EXPECT_EQ(record->kind, kyr::KyrRecord::Kind::memory());
  EXPECT_EQ(record->title, "Conversation memory");
  EXPECT_EQ(record->group.id, "memory-alice");
  EXPECT_EQ(record->source.kind, "quib-summary");
  EXPECT_EQ(record->tags, (std::vector<std::string>{"alice", "lisbon", "planning", "trip"}));
}

TEST(AutoMemory, CleaningKeepsProseLinesOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"**Trip Plan**", {}},
      {"She said:  \"go\"\tto Lisbon, Page 2 of 9 fine.", {"She said go to Lisbon fine"}},
      {"DRAFT notes: we meet at café_one today", {"notes we meet at café_one today"}},
      {"one two three four five\n\nsix", {"one two three four five"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Sanitize::sanitizePDFContent(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace quib
