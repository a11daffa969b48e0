// The real KyrServer program running `lattix` for a test: started with an
// explicit environment and working directory on an ephemeral loopback port,
// its standard output and error captured in files of the test's directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "http/client/Client.h"

namespace lattix::e2e {

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ServerProcess {
 public:
  // Starts `KyrServer lattix <arguments>` in `directory` with exactly
  // `environment` (HOME pointed into `directory` unless given), its gRPC
  // server on an ephemeral port unless the arguments name one.
  ServerProcess(const std::filesystem::path& directory, std::vector<std::string> arguments,
                std::map<std::string, std::string> environment = {})
      : stdout_(directory / "stdout.txt"), stderr_(directory / "stderr.txt") {
    environment.try_emplace("HOME", directory.string());
    environment.try_emplace("PATH", "/usr/bin:/bin");
    std::vector<std::string> argv{KYR_SERVER_BINARY, "lattix"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (std::find(arguments.begin(), arguments.end(), "--grpc-port") == arguments.end()) {
      argv.insert(argv.end(), {"--grpc-port", "0"});
    }
    std::vector<std::string> envp;
    for (const auto& [key, value] : environment) envp.push_back(key + "=" + value);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, stdout_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto pointers = [](std::vector<std::string>& texts) {
      std::vector<char*> list;
      for (auto& text : texts) list.push_back(text.data());
      list.push_back(nullptr);
      return list;
    };
    auto argp = pointers(argv);
    auto envpp = pointers(envp);
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argp.data(), envpp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~ServerProcess() {
    if (pid_ > 0 && !exitStatus_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits for the start-up line and returns the base URL it names; nothing
  // when the process ended or did not come up within 20 s.
  std::optional<std::string> waitUntilServing() {
    static const std::regex startup(R"(Lattix starting on (http://[^ \n]+))");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch match;
      const std::string out = output();
      if (std::regex_search(out, match, startup)) return match[1].str();
      if (hasExited()) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  // Sends SIGTERM and returns the exit status.
  std::optional<int> terminate() {
    if (pid_ > 0 && !exitStatus_) ::kill(pid_, SIGTERM);
    return waitForExit();
  }

  // The exit status once the process ended (within 20 s), else nothing.
  std::optional<int> waitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!hasExited() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exitStatus_;
  }

  std::string output() const { return readText(stdout_); }
  std::string errors() const { return readText(stderr_); }

 private:
  bool hasExited() {
    if (exitStatus_) return true;
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    return false;
  }

  std::filesystem::path stdout_;
  std::filesystem::path stderr_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::optional<std::string>> headers;
};

// One request to the running server; `readHeaders` names reply headers to
// keep.
inline Reply send(const std::string& method, const std::string& url, std::optional<std::string> body = std::nullopt,
                  http::HeaderFields headers = {}, const std::vector<std::string>& readHeaders = {}) {
  http::Request request;
  request.method = method;
  request.url = url;
  request.body = std::move(body);
  if (request.body) headers.emplace_back("Content-Type", "application/json");
  request.headers = std::move(headers);
  request.timeout = std::chrono::seconds(30);
  auto response = http::Client::send(request);
  Reply reply{response.status(), response.readAll(), {}};
  for (const auto& name : readHeaders) reply.headers[name] = response.header(name);
  return reply;
}

}  // namespace lattix::e2e
