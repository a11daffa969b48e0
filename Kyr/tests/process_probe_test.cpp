#include "Kyr/supervisor/ProcessProbe.h"

#include "Kyr/testing/SleepingChild.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace kyr {
namespace {

using testing::SleepingChild;

std::uint64_t nowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

TEST(ProcessProbe, CurrentProcessHasItsStartTime) {
  ProcessStamp self = ProcessProbe::current();
  EXPECT_EQ(self.pid, ::getpid());
  ASSERT_TRUE(self.processStart);
  EXPECT_EQ(ProcessProbe::startTime(::getpid()), self.processStart);
  EXPECT_LE(*self.processStart, nowMicroseconds() + 1'000'000);
  EXPECT_TRUE(ProcessProbe::isRunning(self));
  EXPECT_EQ(ProcessProbe::executablePath(::getpid()), std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(ProcessProbe, StampsALiveChildAndForgetsItOnceReaped) {
  SleepingChild child;
  auto stamp = ProcessProbe::stamp(child.pid());
  ASSERT_TRUE(stamp);
  ASSERT_TRUE(stamp->processStart);
  EXPECT_GE(*stamp->processStart, *ProcessProbe::current().processStart);
  EXPECT_TRUE(ProcessProbe::isRunning(*stamp));
  EXPECT_TRUE(ProcessProbe::isRunning({stamp->pid, std::nullopt}));
  EXPECT_FALSE(ProcessProbe::isRunning({stamp->pid, *stamp->processStart + 10'000}))
      << "a pid reused by a process that started at another time";

  child.stop();
  EXPECT_FALSE(ProcessProbe::isAlive(stamp->pid));
  EXPECT_EQ(ProcessProbe::stamp(stamp->pid), std::nullopt);
  EXPECT_FALSE(ProcessProbe::isRunning(*stamp));
  EXPECT_FALSE(ProcessProbe::isRunning({stamp->pid, std::nullopt}));
  EXPECT_EQ(ProcessProbe::startTime(stamp->pid), std::nullopt);
}

TEST(ProcessProbe, ReportsTheProgramAChildRuns) {
  SleepingChild child;
  // Wait until the child has replaced itself with the program.
  auto sleepPath = std::filesystem::canonical("/bin/sleep").string();
  for (int attempt = 0; attempt < 500 && ProcessProbe::executablePath(child.pid()) != sleepPath; ++attempt) {
    ::usleep(2000);
  }
  EXPECT_EQ(ProcessProbe::executablePath(child.pid()), sleepPath);
}

TEST(ProcessProbe, PidsBelowOneNameNoProcess) {
  for (pid_t pid : {0, -1}) {
    EXPECT_FALSE(ProcessProbe::isAlive(pid));
    EXPECT_EQ(ProcessProbe::startTime(pid), std::nullopt);
    EXPECT_EQ(ProcessProbe::stamp(pid), std::nullopt);
    EXPECT_EQ(ProcessProbe::executablePath(pid), std::nullopt);
    EXPECT_FALSE(ProcessProbe::isRunning({pid, std::nullopt}));
  }
}

TEST(ProcessStamp, JsonLeavesOutAnAbsentStartTime) {
  EXPECT_EQ(platform::json::encode(ProcessStamp{812, std::nullopt}), R"({"pid":812})");
  EXPECT_EQ(platform::json::encode(ProcessStamp{812, 1767258000123456}),
            R"({"pid":812,"processStart":1767258000123456})");
  EXPECT_EQ(platform::json::decode<ProcessStamp>(R"({"pid": 812, "processStart": null})"),
            (ProcessStamp{812, std::nullopt}));
  EXPECT_NE((ProcessStamp{812, std::nullopt}), (ProcessStamp{812, 1}));
  EXPECT_THROW(platform::json::decode<ProcessStamp>(R"({"pid": 4294967296})"), platform::json::DecodeError);
  EXPECT_THROW(platform::json::decode<ProcessStamp>(R"({"pid": 1, "processStart": -1})"), platform::json::DecodeError);
}

TEST(ProcessProbe, ListeningSocketsFoldersAndFileTimes) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::int64_t port = ntohs(address.sin_port);
  EXPECT_TRUE(ProcessProbe::listeningPIDs(port).empty());
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_EQ(ProcessProbe::listeningPIDs(port), std::set<pid_t>{::getpid()});
  ::close(fd);

  char folder[4096];
  ASSERT_TRUE(::getcwd(folder, sizeof folder));
  EXPECT_EQ(ProcessProbe::workingDirectory(::getpid()), std::string(folder));
  EXPECT_FALSE(ProcessProbe::workingDirectory(0));

  testing::TemporaryDirectory directory;
  testing::writeFile(directory / "file", "x");
  std::filesystem::create_directory_symlink(directory.path(), directory / "link");
  EXPECT_EQ(ProcessProbe::resolvedPath(directory / "link" / ""), ProcessProbe::resolvedPath(directory.path()));
  EXPECT_EQ(ProcessProbe::resolvedPath("/"), "/");
  EXPECT_TRUE(ProcessProbe::changeTime(directory / "file"));
  EXPECT_FALSE(ProcessProbe::changeTime(directory / "missing"));
}

}  // namespace
}  // namespace kyr
