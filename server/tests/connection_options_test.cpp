// Base URL, secret and token resolution, and request bodies, without a
// network: a token connection sends nothing.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "server/probe/Connection.h"
#include "server/probe/TurnOptions.h"

namespace server::probe {
namespace {

TEST(ConnectionOptions, ResolveTheBaseUrl) {
  struct Case {
    std::optional<std::string> baseOption;
    std::optional<std::string> app;
    std::map<std::string, std::string> environment;
    std::string base;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}, "http://127.0.0.1:8080"},
      {std::nullopt, "morvane", {}, "http://127.0.0.1:47080"},
      {std::nullopt, "morvane", {{"QUIB_BASE", "http://q:1"}}, "http://q:1"},
      {"http://o:2", "morvane", {{"QUIB_BASE", "http://q:1"}}, "http://o:2"},
  };
  for (const auto& c : cases) {
    Connection connection;
    connection.base = c.baseOption;
    connection.app = c.app;
    connection.secret = "typed";  // with --secret, the app's file is never read
    connection.token = "t";
    const auto session = connection.connect(Environment(c.environment));
    EXPECT_EQ(session.http.base(), c.base);
    EXPECT_EQ(session.http.secret(), "typed");
    EXPECT_EQ(session.http.token(), "t");
    EXPECT_FALSE(session.ownerId);
  }
}

TEST(ConnectionOptions, EnvironmentTokensCountEvenWhenEmpty) {
  Connection connection;
  const auto session = connection.connect(Environment({{"QUIB_TOKEN", ""}, {"QUIB_DEV_EMAIL", "e"}}));
  EXPECT_EQ(session.http.token(), "");
  EXPECT_FALSE(session.http.secret());
}

TEST(RetrievalGroups, SplitAtTheFirstColonAfterTheId) {
  struct Case {
    const char* value;
    const char* id;
    const char* label;
  };
  const Case cases[] = {{"id:Label", "id", "Label"}, {"whole", "whole", "whole"}, {"a:b:c", "a", "b:c"},
                        {":x", "x", "x"},            {"x:", "x", "x"},          {"a::b", "a", ":b"}};
  for (const auto& c : cases) {
    const auto group = RetrievalGroup::parse(c.value);
    ASSERT_TRUE(group) << c.value;
    EXPECT_EQ(group->id, c.id) << c.value;
    EXPECT_EQ(group->label, c.label) << c.value;
  }
  EXPECT_FALSE(RetrievalGroup::parse(""));
  EXPECT_FALSE(RetrievalGroup::parse("::"));
}

TEST(TurnBodies, OwnerIdOverridesTheSignedInUserEverywhere) {
  TurnOptions turn;
  turn.group = {"g:G"};
  turn.ownerId = "chosen";
  const auto body = nlohmann::json::parse(turn.body({}, std::string("signed-in"), turn.orlanzaOptions(), false));
  EXPECT_EQ(body["quib"]["owner_id"], "chosen");
  EXPECT_EQ(body["quib"]["groups"][0]["owner_id"], "chosen");
  EXPECT_EQ(body["stream"], false);
  EXPECT_FALSE(body.contains("orlanza"));  // an empty steering object adds nothing

  turn.ownerId.reset();
  turn.seed = 9;
  EXPECT_EQ(turn.orlanzaOptions().dump(), R"({"seed":9})");
  const auto signedIn = nlohmann::json::parse(turn.body({}, std::string("signed-in"), turn.orlanzaOptions(), true));
  EXPECT_EQ(signedIn["quib"]["groups"][0]["owner_id"], "signed-in");
  EXPECT_EQ(signedIn["orlanza"]["seed"], 9);

  turn.model = "bad \xFF";
  EXPECT_ANY_THROW(turn.body({}, std::nullopt, std::nullopt, true));  // not UTF-8: cannot be serialised
}

TEST(TurnBodies, TwoBodiesDifferOnlyInTheirRequestId) {
  TurnOptions turn;
  const std::vector<TurnOptions::Message> messages{{{"role", "user"}, {"content", "hi"}}};
  auto first = nlohmann::json::parse(turn.body(messages, std::nullopt, std::nullopt, true));
  auto second = nlohmann::json::parse(turn.body(messages, std::nullopt, std::nullopt, true));
  EXPECT_NE(first["quib"]["request_id"], second["quib"]["request_id"]);
  first["quib"].erase("request_id");
  second["quib"].erase("request_id");
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace server::probe
