// Start-up of the real `KyrServer lattix`: options, the stack mode, the
// working directory's .env, the node id, the start-up event and shutdown.

#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/testing/ServerProcess.h"
#include "http/testing/LoopbackConnection.h"
#include "platform/json/Json.h"

#include <boost/asio/write.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace lattix {
namespace {

using kyr::testing::TemporaryDirectory;
using kyr::testing::writeFile;
using ::testing::HasSubstr;
using ::testing::Not;
using lattix::e2e::ServerProcess;

TEST(ServerStartup, HelpListsTheOptionsWithTheirDefaults) {
  TemporaryDirectory directory;
  ServerProcess server(directory.path(), {"--help"});
  ASSERT_EQ(server.waitForExit(), 0);
  const std::string help = server.output();
  EXPECT_THAT(help, HasSubstr("Lattix: the index of the Morvane Intelligence Index."));
  for (const char* expected :
       {"--host TEXT=127.0.0.1", "=8081", "--grpc-port INT=9090", "--mothership-grpc-port INT=9091",
        "--fleet-grpc-port INT=9092", "--graph-backend TEXT=mlx", "--graph-mistral-model TEXT=mistral-tiny",
        "Disable LLM graph extraction (keyword entities only).",
        "Fixed node UUID (env LATTIX_NODE_ID). Overrides any persisted node-id on disk.",
        "Directory for on-disk state (default ~/Documents/lattix-db; env LATTIX_DATA_DIR).",
        "--header-timeout FLOAT:SECONDS=10", "--body-timeout FLOAT:SECONDS=30", "--min-body-rate UINT:POSITIVE=16384",
        "--idle-timeout FLOAT:SECONDS=60", "--max-connections UINT:POSITIVE=1024",
        // Where the hosted embeddings client points, and how apps present their secret.
        "LATTIX_MISTRAL_BASE_URL", "X-Morvane-Secret header"}) {
    EXPECT_THAT(help, HasSubstr(expected));
  }
}

TEST(ServerStartup, AnUnusableStackHomeEndsTheProcessBeforeAnyLogLine) {
  TemporaryDirectory directory;
  const auto openHome = directory / "open-home";
  std::filesystem::create_directory(openHome);
  ::chmod(openHome.c_str(), 0755);
  const struct {
    const char* what;
    std::string home;
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {"a relative home", "relative/home", {}, "KYR_HOME must be an absolute path"},
      {"a missing home", (directory / "absent").string(), {}, "does not exist"},
      {"a home others may enter", openHome.string(), {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerProcess server(directory.path(), {"--port", "0"}, {{"KYR_HOME", c.home}});
    EXPECT_EQ(server.waitForExit(), 1);
    EXPECT_THAT(server.errors(), ::testing::StartsWith("lattix: can't start the local stack: "));
    EXPECT_THAT(server.errors(), HasSubstr(c.reason));
    EXPECT_EQ(server.output(), "");
  }
}

TEST(ServerStartup, ASharedStackRefusesToListenBeyondLoopback) {
  TemporaryDirectory directory;
  const auto home = directory / "home";
  kyr::KyrHome(home).provision(std::chrono::system_clock::now());
  ServerProcess server(directory.path(), {"--host", "0.0.0.0", "--port", "0"}, {{"KYR_HOME", home.string()}});
  EXPECT_EQ(server.waitForExit(), 1);
  EXPECT_THAT(server.errors(), HasSubstr("--host 0.0.0.0 is not loopback"));
}

TEST(ServerStartup, AnOpenStackServesWritesTheStartupEventAndStopsCleanly) {
  TemporaryDirectory directory;
  ServerProcess server(directory.path(), {"--port", "0", "--data-dir", (directory / "db").string()});
  const auto base = server.waitUntilServing();
  ASSERT_TRUE(base) << server.errors();

  const auto health = lattix::e2e::send("GET", *base + "/health", std::nullopt, {}, {"Server"});
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.headers.at("Server"), "Lattix");

  const std::string out = server.output();
  EXPECT_THAT(out, HasSubstr("Storage root: " + (directory / "db").string()));
  EXPECT_THAT(out, HasSubstr("Stack: open (no stack secret)"));
  EXPECT_THAT(out, HasSubstr("Embedding backend: Mistral API (mistral-embed)"));
  EXPECT_THAT(out, Not(HasSubstr("Lanes:")));
  // Standalone: gRPC, and no registration with anyone.
  EXPECT_THAT(out, HasSubstr(R"("msg":"gRPC server listening on 127.0.0.1:0")"));
  EXPECT_THAT(out, Not(HasSubstr("MothershipRegistrationClient")));

  std::smatch line;
  const std::regex eventLine(R"(\{"ts":[^\n]*"event":"Startup"\})");
  ASSERT_TRUE(std::regex_search(out, line, eventLine)) << out;
  const auto event = platform::json::parse(line.str());
  EXPECT_EQ(event.size(), 5u);
  EXPECT_EQ(event["level"], "info");
  EXPECT_EQ(event["service"], "Start-up");
  EXPECT_EQ(event["msg"], "Lattix starting on " + *base);
  EXPECT_TRUE(std::regex_match(event["ts"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  // The event line escapes "/" as the service's JSON lines always have.
  EXPECT_THAT(line.str(), HasSubstr(R"(http:\/\/127.0.0.1:)"));

  EXPECT_EQ(server.terminate(), 0);
}

TEST(ServerStartup, TheHttpTimeoutOptionsReachTheServer) {
  TemporaryDirectory directory;
  ServerProcess server(directory.path(), {"--port", "0", "--data-dir", (directory / "db").string(),
                                          "--header-timeout", "0.3", "--idle-timeout", "0.3"});
  const auto base = server.waitUntilServing();
  ASSERT_TRUE(base) << server.errors();
  const auto port = static_cast<std::uint16_t>(std::stoi(base->substr(base->rfind(':') + 1)));
  const auto secondsUntilClosed = [](http::testing::LoopbackConnection& connection) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(connection.peerClosed());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // Half a request's head, then nothing: cut off without an answer.
  http::testing::LoopbackConnection halfSent(port);
  const std::string halfHead = "GET /health HTTP/1.1\r\nHost: localhost\r\n";
  boost::asio::write(halfSent.socket(), boost::asio::buffer(halfHead));
  const double halfSentSeconds = secondsUntilClosed(halfSent);
  EXPECT_GE(halfSentSeconds, 0.2);
  EXPECT_LT(halfSentSeconds, 5);
  // An answered request, then an idle connection.
  http::testing::LoopbackConnection idle(port);
  EXPECT_EQ(idle.get("/health").result_int(), 200);
  EXPECT_LT(secondsUntilClosed(idle), 5);
  EXPECT_EQ(server.terminate(), 0);
}

TEST(ServerStartup, AGrpcPortAnotherProcessHoldsEndsTheStartupWithStatusOne) {
  TemporaryDirectory directory;
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string taken = std::to_string(ntohs(address.sin_port));

  ServerProcess server(directory.path(),
                       {"--port", "0", "--grpc-port", taken, "--data-dir", (directory / "db").string()});
  EXPECT_EQ(server.waitForExit(), 1);
  ::close(holder);
  const std::string out = server.output();
  EXPECT_THAT(out, HasSubstr(R"({"ts":")"));
  EXPECT_THAT(out, HasSubstr(R"("level":"info","msg":"gRPC server listening on 127.0.0.1:)" + taken + R"(")"));
  EXPECT_THAT(out, HasSubstr(R"("level":"error","msg":"gRPC server on 127.0.0.1:)" + taken + " failed: "));
  EXPECT_THAT(server.errors(), HasSubstr("Error: gRPC server on 127.0.0.1:" + taken + " failed"));
}

TEST(ServerStartup, TheWorkingDirectorysEnvFileFillsOnlyWhatIsUnsetAndNeverTheHome) {
  TemporaryDirectory directory;
  const auto fromFile = directory / "from-file";
  writeFile(directory / ".env",
            "  # a comment, indented\n"
            "\n"
            "   LATTIX_DATA_DIR   =   " + fromFile.string() + "   \n"
            "=no key\n"
            "KYR_HOME=" + (directory / "elsewhere").string() + "\n");
  ::chmod((directory / ".env").c_str(), 0600);

  {
    ServerProcess server(directory.path(), {"--port", "0"});
    ASSERT_TRUE(server.waitUntilServing()) << server.errors();
    EXPECT_THAT(server.output(), HasSubstr("Storage root: " + fromFile.string() + "\n"));
    EXPECT_THAT(server.output(), HasSubstr("Stack: open (no stack secret)"));
    server.terminate();
  }
  {
    const auto fromParent = directory / "from-parent";
    ServerProcess server(directory.path(), {"--port", "0"}, {{"LATTIX_DATA_DIR", fromParent.string()}});
    ASSERT_TRUE(server.waitUntilServing()) << server.errors();
    EXPECT_THAT(server.output(), HasSubstr("Storage root: " + fromParent.string() + "\n"));
    server.terminate();
  }
}

TEST(ServerStartup, AnEnvFileOthersCouldHaveWrittenIsIgnored) {
  TemporaryDirectory directory;
  const auto fromFile = directory / "from-file";
  writeFile(directory / ".env", "LATTIX_DATA_DIR=" + fromFile.string() + "\n");
  const struct {
    const char* what;
    mode_t mode;
    uid_t owner;
  } cases[] = {
      {"group-writable", 0620, ::geteuid()},
      {"world-writable", 0602, ::geteuid()},
      {"another user's", 0600, ::geteuid() + 4242},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chown((directory / ".env").c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ::chmod((directory / ".env").c_str(), c.mode);
    ServerProcess server(directory.path(), {"--port", "0"});
    ASSERT_TRUE(server.waitUntilServing()) << server.errors();
    EXPECT_THAT(server.output(), Not(HasSubstr(fromFile.string())));
    EXPECT_THAT(server.errors(), HasSubstr(".env"));
    server.terminate();
  }
}

TEST(ServerStartup, ANodeIdThatIsNoUUIDIsNamedByItsFirstSixteenCharacters) {
  TemporaryDirectory directory;
  const struct {
    std::string given;
    std::string shown;
  } cases[] = {
      {"abc", "(abc…)"},
      {std::string(24, 'x') + std::string(16, 'y'), "(" + std::string(16, 'x') + "…)"},
  };
  for (const auto& c : cases) {
    ServerProcess server(directory.path(), {"--port", "0", "--node-id", c.given, "--data-dir", (directory / "db").string()});
    ASSERT_TRUE(server.waitUntilServing()) << server.errors();
    EXPECT_THAT(server.output(),
                HasSubstr("NodeIdentity: ignoring a node id that is not a UUID " + c.shown + "; using the persisted one"));
    server.terminate();
  }
}

}  // namespace
}  // namespace lattix
