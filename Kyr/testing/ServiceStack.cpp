#include "Kyr/testing/ServiceStack.h"

#include "Kyr/home/KyrConfig.h"
#include "Kyr/supervisor/ProcessProbe.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kyr::testing {

std::int64_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

std::pair<KyrPorts, KyrPorts> configureFreePorts(const KyrHome& home) {
  KyrConfig config = KyrConfig::load(home);
  config.quib.httpPort = freePort();
  config.quib.grpcPort = freePort();
  config.lattix.httpPort = freePort();
  config.lattix.grpcPort = freePort();
  config.write(home);
  return {config.quibPorts(), config.lattixPorts()};
}

std::filesystem::path stubServer() { return KYR_STUB_SERVER; }

ServerTimings quickServerTimings() {
  ServerTimings timings;
  timings.challengeTimeout = std::chrono::milliseconds(1000);
  timings.startPause = std::chrono::milliseconds(50);
  timings.lockPause = std::chrono::milliseconds(50);
  timings.settlePause = std::chrono::milliseconds(20);
  timings.terminateGrace = std::chrono::milliseconds(1000);
  return timings;
}

SupervisorTimings quickSupervisorTimings() {
  SupervisorTimings timings;
  timings.server = quickServerTimings();
  timings.restartDelay = std::chrono::milliseconds(50);
  timings.followTimeout = std::chrono::seconds(10);
  timings.managedGrace = std::chrono::seconds(1);
  timings.recordedGrace = std::chrono::seconds(1);
  timings.stopLockWait = std::chrono::milliseconds(300);
  timings.stopLockPause = std::chrono::milliseconds(20);
  return timings;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<pid_t> stubPids(const KyrHome& home) {
  std::vector<std::pair<std::filesystem::file_time_type, pid_t>> found;
  std::error_code error;
  for (std::filesystem::directory_iterator item(home.root(), error), end; !error && item != end;
       item.increment(error)) {
    std::string name = item->path().filename().string();
    if (!name.starts_with("stub-") || !name.ends_with(".json")) continue;
    pid_t pid = std::stoi(name.substr(5, name.size() - 10));
    found.emplace_back(std::filesystem::last_write_time(item->path(), error), pid);
  }
  std::sort(found.begin(), found.end());
  std::vector<pid_t> pids;
  for (const auto& [time, pid] : found) pids.push_back(pid);
  return pids;
}

ServiceGuard::~ServiceGuard() {
  for (pid_t pid : stubPids(home_)) {
    if (ProcessProbe::isAlive(pid)) ::kill(pid, SIGKILL);
  }
}

}  // namespace kyr::testing
