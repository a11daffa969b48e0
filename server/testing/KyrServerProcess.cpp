#include "server/testing/KyrServerProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace server::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct SpawnArguments {
  std::vector<std::string> storage;
  std::vector<char*> argv;
  std::vector<std::string> environmentStorage;
  std::vector<char*> envp;
};

SpawnArguments spawnArguments(const std::vector<std::string>& arguments, const Environment& environment) {
  SpawnArguments spawn;
  spawn.storage.push_back(KYR_SERVER_BINARY);
  spawn.storage.insert(spawn.storage.end(), arguments.begin(), arguments.end());
  for (auto& argument : spawn.storage) spawn.argv.push_back(argument.data());
  spawn.argv.push_back(nullptr);

  Environment merged{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent-home"}};
  for (const auto& [name, value] : environment) merged[name] = value;
  for (const auto& [name, value] : merged) spawn.environmentStorage.push_back(name + "=" + value);
  for (auto& entry : spawn.environmentStorage) spawn.envp.push_back(entry.data());
  spawn.envp.push_back(nullptr);
  return spawn;
}

ProcessOutcome outcomeOf(int waitStatus) {
  ProcessOutcome outcome;
  if (WIFEXITED(waitStatus)) outcome.status = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) outcome.signal = WTERMSIG(waitStatus);
  return outcome;
}

}  // namespace

ProcessOutcome runKyrServer(const std::vector<std::string>& arguments, const Environment& environment,
                            std::chrono::seconds limit) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  SpawnArguments spawn = spawnArguments(arguments, environment);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, spawn.argv[0], &actions, nullptr, spawn.argv.data(), spawn.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");

  ProcessOutcome collected;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&collected.out, &collected.err};
  int open = 2;
  const auto deadline = Clock::now() + limit;
  bool timedOut = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int waitStatus = 0;
  waitpid(pid, &waitStatus, 0);
  ProcessOutcome outcome = outcomeOf(waitStatus);
  outcome.out = std::move(collected.out);
  outcome.err = std::move(collected.err);
  EXPECT_FALSE(timedOut) << "KyrServer ran longer than its limit";
  return outcome;
}

RunningKyrServer::RunningKyrServer(const std::vector<std::string>& arguments, const Environment& environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  SpawnArguments spawn = spawnArguments(arguments, environment);
  const int spawned = posix_spawn(&pid_, spawn.argv[0], &actions, nullptr, spawn.argv.data(), spawn.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");
}

RunningKyrServer::~RunningKyrServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool RunningKyrServer::waitUntilHandling(int signal, std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  const unsigned long long bit = 1ULL << (signal - 1);
  while (Clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void RunningKyrServer::send(int signal) const { kill(pid_, signal); }

ProcessOutcome RunningKyrServer::wait(std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  int waitStatus = 0;
  while (waitpid(pid_, &waitStatus, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "KyrServer did not end in time";
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return outcomeOf(waitStatus);
}

}  // namespace server::testing
