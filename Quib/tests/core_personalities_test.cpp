#include "Quib/testing/CoreHome.h"
#include "Quib/turns/Personalities.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

Personality personality(std::string id, std::string name, bool emphasis = true) {
  std::string fragment = "I am " + name + ", a fragment.";
  return {std::move(id), std::move(name), "tagline", std::move(fragment), emphasis, std::nullopt, std::nullopt,
          std::nullopt};
}

TEST(Personalities, TheStoreKeepsItsListAcrossARestart) {
  quib::testing::CoreHome home;
  {
    PersonalityStore store(home.logger().base());
    EXPECT_EQ(store.all(), Personality::defaults()) << "the built-in personalities until a list is stored";
    EXPECT_FALSE(store.personality("a"));
    store.update({personality("a", "Ada"), personality("b", "Bo"), personality("a", "Second")});
  }
  PersonalityStore restarted(home.logger().base());
  auto all = restarted.all();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, "Ada");
  EXPECT_EQ(all[1].name, "Bo");
  EXPECT_EQ(restarted.personality("b")->name, "Bo");
  EXPECT_EQ(restarted.personality("a")->name, "Ada") << "the first of two with one id";
  EXPECT_FALSE(restarted.personality(""));
  EXPECT_FALSE(restarted.personality(std::nullopt));
}

TEST(Personalities, OptionalSettingsAreLeftOutAndRequiredOnesEnforced) {
  auto plain = personality("a", "Ada");
  EXPECT_EQ(platform::json::encode(plain),
            R"({"id":"a","name":"Ada","tagline":"tagline","system_fragment":"I am Ada, a fragment.","citation_emphasis":true})");
  auto tuned = plain;
  tuned.temperature = 0.5f;
  tuned.modelOverride = "m";
  EXPECT_EQ(platform::json::decode<Personality>(platform::json::encode(tuned)), tuned);
  EXPECT_THROW(platform::json::decode<Personality>(R"({"id":"a","name":"A","tagline":"t","system_fragment":"f"})"),
               platform::json::DecodeError);
}

TEST(Personalities, ChatPersonaMergesWithTheStoredOne) {
  const auto stored = personality("p", "Pia", true);
  const std::string builtIn =
      "You are a close confidante — honest, warm, and direct. Offer your honest perspective, not just a reflection of "
      "what they already said.";
  struct Case {
    const char* name;
    std::optional<ChatPersona> inlinePersona;
    std::optional<Personality> stored;
    ResolvedChatPersona expected;
  };
  const std::vector<Case> cases = {
      {"inline name with spaces, stored voice",
       ChatPersona{" Nova\n", std::nullopt, std::nullopt},
       stored,
       {"Nova", stored.systemFragment, true}},
      {"blank inline name, inline voice, nothing stored",
       ChatPersona{"  ", " Speak softly. ", std::nullopt},
       std::nullopt,
       {"Quib", "Speak softly.", false}},
      {"inline voice keeps the stored emphasis",
       ChatPersona{std::nullopt, "Speak.", std::nullopt},
       stored,
       {"Pia", "Speak.", true}},
      {"nothing at all", std::nullopt, std::nullopt, {"Quib", builtIn, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveChatPersona(c.inlinePersona, c.stored), c.expected) << c.name;
}

TEST(Personalities, PersonaSectionsForHostedAndOnDeviceModels) {
  ResolvedChatPersona quib{"Quib", "Be kind.", false};
  EXPECT_EQ(chatPersonaSection(quib, "MEM"), "Your name is Quib.\n\nBe kind. MEM");

  const std::string clause =
      "Your name is Quib, and you say so whenever you're asked who you are or who they're talking to. ";
  struct Case {
    const char* name;
    ResolvedChatPersona persona;
    std::optional<std::string> userName;
    std::string section;
  };
  const std::vector<Case> cases = {
      {"same name in other case", quib, " quib ",
       clause + "The person talking to you shares your name: they are quib too.\n\nBe kind. MEM"},
      {"another name", quib, "Ana",
       clause + "You're talking with Ana; Quib is your name and Ana is theirs.\n\nBe kind. MEM"},
      {"a blank name", quib, "  ",
       clause + "Quib is your name, not the user's. You don't know the user's name, so never address them by a "
                "name.\n\nBe kind. MEM"},
      {"the voice names the persona", {"Quib", "I am Quib.", false}, std::nullopt,
       "Quib is your name, not the user's. You don't know the user's name, so never address them by a name.\n\nI am "
       "Quib. MEM"},
      {"the naming words in other case do not count", {"Quib", "i am Quib.", false}, std::nullopt,
       clause + "Quib is your name, not the user's. You don't know the user's name, so never address them by a "
                "name.\n\ni am Quib. MEM"},
  };
  for (const auto& c : cases) EXPECT_EQ(localChatPersonaSection(c.persona, c.userName, "MEM"), c.section) << c.name;
}

}  // namespace
}  // namespace quib
