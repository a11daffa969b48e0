// Connecting and signing in, through the real probe against a stand-in Quib.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "Kyr/testing/TemporaryDirectory.h"
#include "server/testing/QuibStandIn.h"

namespace server::testing {
namespace {

using kyr::testing::TemporaryDirectory;

const std::string kProviders = R"({"providers":[],"default":"local"})";

TEST(ProbeConnection, RefusesMissingCredentialsAndBadBases) {
  http::testing::StandInServer quib;
  struct Case {
    std::vector<std::string> arguments;
    Environment environment;
    std::string error;
  };
  const Case cases[] = {
      {{"probe", "providers"},
       {{"QUIB_BASE", quib.baseUrl()}, {"QUIB_DEV_EMAIL", "a@b"}},
       "Error: Pass --token, or --email/--password (or QUIB_DEV_EMAIL/QUIB_DEV_PASSWORD).\n"},
      {{"probe", "providers", "--base", "not a url", "--token", "t"}, {}, "Error: --base is not a URL\n"},
      {{"probe", "warm", "--token", "t"}, {{"QUIB_BASE", ""}}, "Error: --base is not a URL\n"},
  };
  for (const auto& c : cases) {
    const auto outcome = runKyrServer(c.arguments, c.environment);
    EXPECT_EQ(outcome.status, 64);
    EXPECT_TRUE(outcome.err.starts_with(c.error)) << outcome.err;
    EXPECT_NE(outcome.err.find("Usage: KyrServer probe "), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(quib.requestCount(), 0u);
}

TEST(ProbeConnection, SignsInAndSendsTheTokenAfterwards) {
  http::testing::StandInServer quib;
  quib.answer("POST", "/v1/auth/sign-in", ScriptedAnswer::json(R"({"access_token":"tok-1","user_id":"U-1"})"));
  quib.answer("GET", "/v1/providers", ScriptedAnswer::json(kProviders));
  const auto outcome = runKyrServer(
      {"probe", "providers", "--password", "pw"},
      {{"QUIB_BASE", quib.baseUrl()}, {"QUIB_DEV_EMAIL", "dev@example.test"}, {"QUIB_DEV_PASSWORD", "ignored"}});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto seen = quib.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/v1/auth/sign-in");
  EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(seen[0].header("X-Morvane-Secret"), std::nullopt);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(seen[0].body),
            (nlohmann::json{{"email", "dev@example.test"}, {"password", "pw"}}));
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok-1");
}

TEST(ProbeConnection, ATokenWinsOverCredentialsEvenWhenEmpty) {
  http::testing::StandInServer quib;
  quib.answer("GET", "/v1/providers", ScriptedAnswer::json(kProviders));
  const auto outcome = runKyrServer({"probe", "providers", "--email", "a", "--password", "b"},
                                    {{"QUIB_BASE", quib.baseUrl() + "/"}, {"QUIB_TOKEN", ""}});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto seen = quib.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/providers");
  ASSERT_TRUE(seen[0].header("Authorization"));
  EXPECT_TRUE(seen[0].header("Authorization")->starts_with("Bearer")) << *seen[0].header("Authorization");
}

TEST(ProbeConnection, FailedSignInsEndWithStatus1) {
  http::testing::StandInServer quib;
  quib.answerOnce("POST", "/v1/auth/sign-in", ScriptedAnswer::json(R"({"error":"denied"})", 401));
  quib.answerOnce("POST", "/v1/auth/sign-in", ScriptedAnswer::json(R"({"access_token":"t","user_id":7})"));
  const Environment environment{
      {"QUIB_BASE", quib.baseUrl()}, {"QUIB_DEV_EMAIL", "a"}, {"QUIB_DEV_PASSWORD", "b"}};

  const auto refused = runKyrServer({"probe", "providers"}, environment);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: HTTP 401 from /v1/auth/sign-in: {\"error\":\"denied\"}\n");

  const auto malformed = runKyrServer({"probe", "providers"}, environment);
  EXPECT_EQ(malformed.status, 1);
  EXPECT_NE(malformed.err.find("user_id"), std::string::npos) << malformed.err;
  EXPECT_EQ(quib.requestCount(), 2u);
}

TEST(ProbeConnection, UnreachableQuibEndsWithStatus1) {
  std::string base;
  {
    http::testing::StandInServer gone;
    base = gone.baseUrl();
  }
  const auto outcome = runKyrServer({"probe", "warm", "--base", base, "--token", "t"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("Error: ")) << outcome.err;
  EXPECT_EQ(outcome.out, "");
}

class ProbeAppSecret : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto secrets = home_.path() / "secrets";
    std::filesystem::create_directories(secrets);
    chmod(home_.path().c_str(), 0700);
    chmod(secrets.c_str(), 0700);
    std::ofstream(secrets / "morvane") << kSecret << "\n";
    chmod((secrets / "morvane").c_str(), 0600);
    quib_.answer("GET", "/v1/providers", ScriptedAnswer::json(kProviders));
  }

  ProcessOutcome probe(std::vector<std::string> extra) {
    std::vector<std::string> arguments{"probe", "providers", "--token", "t", "--base", quib_.baseUrl()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runKyrServer(arguments, {{"KYR_HOME", home_.path().string()}});
  }

  static constexpr const char* kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  TemporaryDirectory home_;
  http::testing::StandInServer quib_;
};

TEST_F(ProbeAppSecret, ReadsTheAppsSecretFromTheStackHome) {
  const auto outcome = probe({"--app", "morvane"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(quib_.requests().at(0).header("X-Morvane-Secret"), kSecret);
}

TEST_F(ProbeAppSecret, ATypedSecretWinsAndTheFileIsNotRead) {
  const auto outcome = probe({"--app", "nalo", "--secret", "typed"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(quib_.requests().at(0).header("X-Morvane-Secret"), "typed");
}

TEST_F(ProbeAppSecret, RefusesNamesThatAreNotAppsAndMissingSecrets) {
  for (const char* app : {"../keys/device.key", "Morvane", "", "nalo"}) {
    const auto outcome = probe({"--app", app});
    EXPECT_EQ(outcome.status, 1) << app;
    EXPECT_TRUE(outcome.err.starts_with("Error: ")) << outcome.err;
  }
  EXPECT_EQ(quib_.requestCount(), 0u);
}

}  // namespace
}  // namespace server::testing
