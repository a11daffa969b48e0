#include "Quib/core/FilePersistence.h"
#include "Quib/providers/ProviderUnavailable.h"
#include "Quib/testing/CoreHome.h"
#include "Quib/testing/Router.h"
#include "Quib/turns/Compaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Partition partition(std::string id, std::string document, std::string owner, std::string text,
                    std::string url = "lattix://node") {
  Partition made;
  made.id = std::move(id);
  made.documentId = std::move(document);
  made.ownerId = std::move(owner);
  made.text = std::move(text);
  made.url = std::move(url);
  return made;
}

QuibRequest scope() {
  QuibRequest request;
  request.ownerId = "Alice";
  request.requestID = "req-c";
  return request;
}

struct Fixture {
  quib::testing::CoreHome home;
  quib::testing::Router router;
  QuibCore core{kyr::StackMode::open(), nullptr, QuibCoreServices{.logger = home.logger()}};
};

TEST(Compaction, ShortSourcesGoVerbatimInTheirGroups) {
  Fixture f;
  Document known{"d-other", "file:///x", "bob", platform::time::parseISO8601("2025-03-01T09:30:00Z").value()};
  FilePersistence("documents/d-other", f.home.logger().base()).write(known);
  const std::vector<Partition> partitions = {
      partition("p1", "d-mine", "alice", "My note.", "file:///notes/plan.txt"),
      partition("p2", "d-other", "bob", "Their view."),
      partition("p3", "d-mine", "alice", "More of my note.", "file:///notes/plan.txt"),
      partition("p4", "yelvi-tool-7", "alice", "Ran a lookup.", "file:///log/run.json"),
      partition("p5", "d-gone", "carol", "Unknown date."),
  };

  auto plain = compact(f.core, {}, partitions, f.router.provider, scope(), false, LLMProvider::mistral);
  EXPECT_TRUE(plain.isVerbatim);
  EXPECT_EQ(plain.briefing,
            "**Memory:**\nNone.\n\n**Documents:**\n[1] \"plan\"\nMy note.\n\n[3] \"plan\"\nMore of my note.\n\n[4] "
            "\"run\"\nRan a lookup.\n\n**Perspectives From Others:**\n<external>\n[2] \"\" [" +
                briefingDate(known.createdAt) + "]\nTheir view.\n\n[5] \"\"\nUnknown date.\n</external>");
  EXPECT_EQ(plain.sourceIndex,
            (std::map<std::int64_t, std::string>{{1, "d-mine"}, {2, "d-other"}, {3, "d-mine"}, {4, "yelvi-tool-7"}, {5, "d-gone"}}));

  auto yelvi = compact(f.core, {}, partitions, f.router.provider, scope(), true, LLMProvider::mistral);
  EXPECT_THAT(yelvi.briefing,
              HasSubstr("[3] \"plan\"\nMore of my note.\n\n**Yelvi's Past Actions (the assistant's own tool log — "
                        "background, not user prose):**\n[4] \"run\"\nRan a lookup.\n**Perspectives From Others:**"));

  auto empty = compact(f.core, {}, {}, f.router.provider, scope(), false, LLMProvider::mistral);
  EXPECT_EQ(empty.briefing,
            "**Memory:**\nNone.\n\n**Documents:**\nNone.\n\n**Perspectives From Others:**\n<external>\nNone.\n</external>");
  EXPECT_TRUE(f.router.vendors.server.requests().empty()) << "no model is asked for short sources";
  EXPECT_THAT(f.home.logLines(), HasSubstr("Verbatim context (0 chars ≤ 6000)"));
}

TEST(Compaction, LongSourcesAreBriefedByTheModel) {
  Fixture f;
  f.router.vendors.server.answer("POST", quib::testing::mistralChatPath,
                                 quib::testing::mistralAnswer(R"({"role":"assistant","content":"The briefing [1]"})"));
  const std::string exactly(kVerbatimLimit, 'x');
  auto atLimit = compact(f.core, {}, {partition("p1", "d1", "alice", exactly)}, f.router.provider, scope(), true,
                         LLMProvider::mistral);
  EXPECT_TRUE(atLimit.isVerbatim);

  const std::vector<HistoryEntry> history = {{"user", "Hello", std::nullopt},
                                             {"assistant", "Hi", platform::time::parseISO8601("2025-03-01T09:30:00Z")}};
  const std::vector<Partition> partitions = {partition("p1", "d1", "alice", exactly + "y"),
                                             partition("p2", "yelvi-tool-1", "alice", "tool")};
  auto briefed = compact(f.core, history, partitions, f.router.provider, scope(), true, LLMProvider::mistral);
  EXPECT_FALSE(briefed.isVerbatim);
  EXPECT_EQ(briefed.briefing, "The briefing [1]");
  EXPECT_EQ(briefed.sourceIndex.at(2), "yelvi-tool-1");

  auto body = f.router.body();
  EXPECT_EQ(body["max_tokens"], 600);
  const std::string system = body["messages"][0]["content"];
  const std::string content = body["messages"][1]["content"];
  EXPECT_TRUE(system.starts_with("You are preparing a briefing for an AI named Quib who is about to respond to a user."));
  EXPECT_THAT(system, HasSubstr("\n**Yelvi's Past Actions:** Sources from \"YELVI'S PAST TOOL ACTIONS\"."));
  EXPECT_TRUE(system.ends_with("- No preamble, conclusion, or commentary outside the two sections."));
  EXPECT_TRUE(content.starts_with("**Message History:**\nUser: Hello\nAssistant [" +
                                  briefingDate(*history[1].timestamp) + "]: Hi\n\n**THE USER'S MEMORY"));
  EXPECT_THAT(content, HasSubstr("**THE USER'S MEMORY (auto-generated conversation summaries):**\nNone.\n\n"));
  EXPECT_THAT(content, HasSubstr("\n\n**YELVI'S PAST TOOL ACTIONS (the assistant's own action log, not user prose):**\n[2] \"\"\ntool"));
  EXPECT_TRUE(content.ends_with("**PERSPECTIVES FROM OTHERS (NOT user owned):**\nNone."));
  EXPECT_THAT(f.home.logLines(), Not(HasSubstr("The briefing"))) << "debug lines carry sizes only";

  auto noHistory = compact(f.core, {}, {partition("p1", "d1", "alice", exactly + "y")}, f.router.provider, scope(),
                           false, LLMProvider::mistral);
  const std::string second = f.router.body(1)["messages"][1]["content"];
  EXPECT_TRUE(second.starts_with("\n\n**THE USER'S MEMORY"));
  EXPECT_THAT(std::string(f.router.body(1)["messages"][0]["content"]), Not(HasSubstr("Yelvi's Past Actions")));
}

TEST(Compaction, AFailingModelCallFailsTheCompaction) {
  Fixture f;
  f.router.vendors.unset("MISTRAL_API_KEY");
  EXPECT_THROW(compact(f.core, {}, {partition("p1", "d1", "alice", std::string(kVerbatimLimit + 1, 'x'))},
                       f.router.provider, scope(), false, LLMProvider::mistral),
               ProviderUnavailable);
}

}  // namespace
}  // namespace quib
