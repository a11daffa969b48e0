// The mapping of a chat turn's vendor messages and tools into an on-device
// model's system text, alternating turns and tool specifications.

#include "Quib/local/LocalMessageMapper.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

using LocalMessageMapper::Turn;

TEST(LocalMessageMapper, MergesEachSideAndMovesLeadingAssistantTextIntoTheSystemText) {
  const struct {
    const char* what;
    std::optional<std::string> system;
    std::vector<LocalMessageMapper::Message> messages;
    std::string expectedSystem;
    std::vector<Turn> expectedTurns;
  } cases[] = {
      {"one side merged", "S", {{"user", {}, "a"}, {"user", {}, "b"}, {"assistant", {}, "c"}}, "S",
       {{true, "a\n\nb"}, {false, "c"}}},
      {"blank message dropped", std::nullopt, {{"user", {}, "a"}, {"assistant", {}, " \n "}, {"user", {}, "b"}}, "",
       {{true, "a\n\nb"}}},
      {"only the exact role is the assistant", std::nullopt, {{"Assistant", {}, "x"}, {"tool", {}, "y"}}, "",
       {{true, "x\n\ny"}}},
      {"leading assistant text", std::nullopt, {{"assistant", {}, " hi "}, {"user", {}, "q"}},
       "Before the user's first message here, you said:\nhi", {{true, "q"}}},
      {"only assistant messages", "S", {{"assistant", {}, "a"}, {"assistant", {}, "b"}},
       "S\n\nBefore the user's first message here, you said:\na\n\nb", {}},
  };
  for (const auto& test : cases) {
    const auto mapped = LocalMessageMapper::conversation(test.system, test.messages, std::vector<LocalMessageMapper::Tool>{});
    EXPECT_EQ(mapped.system, test.expectedSystem) << test.what;
    EXPECT_EQ(mapped.turns, test.expectedTurns) << test.what;
  }
}

TEST(LocalMessageMapper, TeachesTheToolsAndTheirCallFormat) {
  LocalMessageMapper::Tool search;
  search.function.name = "search";
  search.function.description = "Finds notes";
  LocalMessageMapper::Tool bare;
  bare.function.name = "bare";
  bare.function.parameters = JSONValue::array({});
  EXPECT_EQ(LocalMessageMapper::systemText("S", std::vector{search, bare}),
            "S\n\nYour Skills, by exact name (never invent other names):\nsearch \u2014 Finds notes\nbare \u2014 "
            "\n\nTo perform an action, respond with ONLY this exact format on its own \u2014 no other words, no code "
            "fences:\n<tool_call>{\"name\": \"tool_name\", \"arguments\": {\"param\": \"value\"}}</tool_call>\n"
            "For plain conversation, answer normally without tags.");

  const auto spec = LocalMessageMapper::toolSpec(bare);
  EXPECT_EQ(spec, (nlohmann::json{{"type", "function"},
                                  {"function",
                                   {{"name", "bare"},
                                    {"description", ""},
                                    {"parameters",
                                     {{"type", "object"},
                                      {"properties", nlohmann::json::object()},
                                      {"required", nlohmann::json::array()}}}}}}));
}

}  // namespace
}  // namespace quib
