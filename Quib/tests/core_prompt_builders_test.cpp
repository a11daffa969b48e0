#include "Quib/turns/PromptBuilders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace quib {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using Content = ChatMessageRequestData::ContentFragmentType;

ChatMessageRequestData message(ChatMessageRequestRole role, std::optional<std::string> text) {
  return {role, text ? Content::text(*text) : Content::none(), std::nullopt};
}
ChatMessageRequestData user(std::optional<std::string> text) { return message(ChatMessageRequestRole::user, text); }
ChatMessageRequestData assistant(std::string text) { return message(ChatMessageRequestRole::assistant, text); }
ChatMessageRequestData systemMessage(std::string text) { return message(ChatMessageRequestRole::system, text); }

TEST(PromptBuilders, HistoryLeavesOutTheQuestionAndARepeatOfIt) {
  struct Case {
    const char* name;
    std::vector<ChatMessageRequestData> messages;
    std::vector<HistoryEntry> history;
  };
  const std::vector<Case> cases = {
      {"no messages", {}, {}},
      {"a single user message", {user("A")}, {}},
      {"no user message", {systemMessage("S"), assistant("B")}, {}},
      {"the same question twice", {user("A"), user("A")}, {}},
      {"two different questions", {user("A"), user("B")}, {{"user", "A", std::nullopt}}},
      {"only the message right before is compared",
       {systemMessage("S"), user("A"), assistant("B"), user("A")},
       {{"system", "S", std::nullopt}, {"user", "A", std::nullopt}, {"assistant", "B", std::nullopt}}},
      {"an answer after the question stays", {user("A"), assistant("B")}, {{"assistant", "B", std::nullopt}}},
      {"two questions without text count as equal", {user(std::nullopt), user(std::nullopt)}, {}},
      {"fragments without a text part read as no text",
       {{ChatMessageRequestRole::user, Content::fragments({{"image", std::nullopt, "file:///a.png", std::nullopt}}),
         std::nullopt},
        user("Q")},
       {{"user", "", std::nullopt}}},
      {"a message without text has empty content",
       {assistant("B"), systemMessage("S"), user(std::nullopt), user("Q")},
       {{"assistant", "B", std::nullopt}, {"system", "S", std::nullopt}, {"user", "", std::nullopt}}},
  };
  for (const auto& c : cases) EXPECT_EQ(historyEntries(c.messages), c.history) << c.name;

  const auto at = std::chrono::system_clock::now();
  auto withTime = historyEntries({{ChatMessageRequestRole::assistant, Content::text("B"), at}, user("Q")});
  ASSERT_EQ(withTime.size(), 1u);
  EXPECT_EQ(withTime[0].timestamp, at);
}

TEST(PromptBuilders, InstructionsGoAboveTheStandingStyleLine) {
  const std::string style =
      "Keep responses under 6-7 sentences. Be specific and grounded. Never announce that you are an AI. Never output "
      "XML-like tags (such as <external>) in your response.";
  EXPECT_EQ(chatInstructions(std::nullopt), style);
  EXPECT_EQ(chatInstructions(""), "--- CONVERSATIONAL INSTRUCTIONS ---\n\n\n" + style);
  EXPECT_EQ(chatInstructions("Be brief."), "--- CONVERSATIONAL INSTRUCTIONS ---\nBe brief.\n\n" + style);
}

TEST(PromptBuilders, SystemPromptJoinsItsSectionsWithAndWithoutContext) {
  auto noContext = systemPrompts("P", "I", "", "");
  EXPECT_EQ(noContext.full, "P\n\nI\n\n");
  EXPECT_FALSE(noContext.bare);
  auto all = systemPrompts("P", "I", "R", "C");
  EXPECT_EQ(all.full, "P\n\nI\n\nR\n\nC");
  EXPECT_EQ(all.bare, "P\n\nI\n\nR");
}

TEST(PromptBuilders, TheTwoContextGuidesDifferAndEndInTheCitationProtocol) {
  auto yelvi = contextUsageGuide(true, "<rule>");
  auto other = contextUsageGuide(false, "<rule>");
  auto lineCount = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  EXPECT_EQ(lineCount(yelvi), 8);
  EXPECT_EQ(lineCount(other), 6);
  EXPECT_TRUE(yelvi.starts_with("**How to use this:**\n- Everything retrieved here is BACKGROUND SUPPORT"));
  EXPECT_TRUE(yelvi.ends_with("(i.e. <external></external>), in your response.\n<rule>"));
  EXPECT_TRUE(other.ends_with("(i.e. <external></external>), in your response.\n<rule>"));
  EXPECT_THAT(yelvi, Not(HasSubstr("Use phrasing like")));
  EXPECT_THAT(other, HasSubstr(R"(Use phrasing like "someone had a good point about this..." or "someone once wrote...".)"));
  EXPECT_THAT(other, Not(HasSubstr("Past Actions")));
  EXPECT_TRUE(markerDisciplineRule.starts_with("\n            - Marker discipline is essential:"));
}

}  // namespace
}  // namespace quib
