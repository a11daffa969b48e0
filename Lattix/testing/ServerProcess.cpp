#include "Lattix/testing/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "Kyr/testing/TemporaryDirectory.h"

namespace lattix::e2e {

ServerProcess::ServerProcess(const std::filesystem::path& directory, std::vector<std::string> arguments,
                             std::map<std::string, std::string> environment, Service service)
    : service_(service), stdout_(directory / "stdout.txt"), stderr_(directory / "stderr.txt") {
  environment.try_emplace("HOME", directory.string());
  environment.try_emplace("PATH", "/usr/bin:/bin");
  std::vector<std::string> argv{KYR_SERVER_BINARY, service == Service::quib ? "quib" : "lattix"};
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

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && !exitStatus_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<std::string> ServerProcess::waitUntilServing() {
  static const std::regex lattixStartup(R"(Lattix starting on (http://[^ \n]+))");
  static const std::regex quibStartup(R"(Server starting on (http://[^ \n]+))");
  const std::regex& startup = service_ == Service::quib ? quibStartup : lattixStartup;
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

std::optional<int> ServerProcess::terminate() {
  if (pid_ > 0 && !exitStatus_) ::kill(pid_, SIGTERM);
  return waitForExit();
}

std::optional<int> ServerProcess::waitForExit() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!hasExited() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exitStatus_;
}

std::string ServerProcess::output() const { return kyr::testing::readFile(stdout_); }
std::string ServerProcess::errors() const { return kyr::testing::readFile(stderr_); }

bool ServerProcess::hasExited() {
  if (exitStatus_) return true;
  if (pid_ <= 0) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  return false;
}

Reply send(const std::string& method, const std::string& url, std::optional<std::string> body,
           http::HeaderFields headers, const std::vector<std::string>& readHeaders) {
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
