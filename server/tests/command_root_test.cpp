// KyrServer's command root: help, usage errors, exit statuses and the
// service subcommands' lifecycle, through the real program.
#include <gtest/gtest.h>
#include <signal.h>

#include "http/testing/StandInServer.h"
#include "server/testing/KyrServerProcess.h"

namespace server::testing {
namespace {

using namespace std::chrono_literals;

TEST(CommandRoot, WithoutArgumentsPrintsHelpListingTheRoles) {
  const auto outcome = runKyrServer({});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  const auto quib = outcome.out.find("\n  quib ");
  const auto lattix = outcome.out.find("\n  lattix ");
  const auto probe = outcome.out.find("\n  probe ");
  ASSERT_NE(quib, std::string::npos) << outcome.out;
  EXPECT_LT(quib, lattix);
  EXPECT_LT(lattix, probe);
  EXPECT_NE(outcome.out.find("The Morvane Intelligence Index's servers, and a probe for Quib's chat wire."),
            std::string::npos);
  EXPECT_NE(outcome.out.find("Quib: the HTTP/WS server of the Morvane Intelligence Index."), std::string::npos);
  EXPECT_NE(outcome.out.find("Lattix: the index of the Morvane Intelligence Index."), std::string::npos);
}

TEST(CommandRoot, HelpOfGroupsAndCommandsGoesToStandardOutput) {
  struct Case {
    std::vector<std::string> arguments;
    std::string mustContain;
  };
  const Case cases[] = {
      {{"probe"}, "Probe Quib's chat wire and OrlanzaHarness's on-device injection."},
      {{"probe", "--help"}, "analysis"},
      {{"--help"}, "probe"},
      {{"probe", "chat", "--help"}, "A follow-up sent after the reply, with the conversation so far (repeatable)."},
      {{"probe", "trace", "--help"}, "Trace id (the `trace_id` from a turn's orlanza object)."},
  };
  for (const auto& c : cases) {
    const auto outcome = runKyrServer(c.arguments);
    EXPECT_EQ(outcome.status, 0) << c.arguments.back();
    EXPECT_NE(outcome.out.find(c.mustContain), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
  const auto group = runKyrServer({"probe"}).out;
  std::size_t last = 0;
  for (const char* name : {"chat", "compare", "providers", "warm", "trace", "analysis"}) {
    const auto at = group.find(std::string("  ") + name);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
}

TEST(CommandRoot, UsageErrorsEndWithStatus64AndTheUsage) {
  // With a token and a Quib that is gone, anything the parser accepts ends
  // with status 1 (unreachable): a 64 comes from the usage error alone.
  std::string deadBase;
  {
    http::testing::StandInServer gone;
    deadBase = gone.baseUrl();
  }
  const Environment environment{{"QUIB_BASE", deadBase}, {"QUIB_TOKEN", "t"}};
  const std::vector<std::vector<std::string>> cases = {
      {"bogus"},
      {"probe", "bogus"},
      {"probe", "chat"},                                    // the message is required
      {"probe", "chat", "hi", "--max-tokens", "2.5"},       // not an integer
      {"probe", "chat", "hi", "--seed", "-1"},              // not unsigned
      {"probe", "chat", "hi", "--group", ":::"},            // a group without an id
      {"probe", "providers", "--unknown"},
      {"probe", "trace", "id", "--steps", "-3"},
      {"probe", "chat", "hi", "--pause", "soon"},
      {"probe", "compare", "hi", "--temperature", "warm"},
  };
  const auto accepted = runKyrServer({"probe", "chat", "hi", "--seed", "18446744073709551615"}, environment);
  EXPECT_EQ(accepted.status, 1) << accepted.err;
  for (const auto& arguments : cases) {
    const auto outcome = runKyrServer(arguments, environment);
    EXPECT_EQ(outcome.status, 64) << arguments.back() << "\n" << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("Error: ")) << outcome.err;
    EXPECT_NE(outcome.err.find("Usage: KyrServer"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("--help"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(CommandRoot, ServiceCommandsServeUntilTerminatedThenSucceed) {
  for (const auto& [role, signal] : {std::pair{"quib", SIGTERM}, std::pair{"lattix", SIGINT}}) {
    RunningKyrServer service({role});
    ASSERT_TRUE(service.waitUntilHandling(signal, 10s)) << role;
    service.send(signal);
    const auto outcome = service.wait(10s);
    EXPECT_EQ(outcome.signal, 0) << role;
    EXPECT_EQ(outcome.status, 0) << role;
  }
}

}  // namespace
}  // namespace server::testing
