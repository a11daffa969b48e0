// kyr-stack: brings the stack up through the supervisor, as an app does,
// and keeps it up until Ctrl-C.
//
//   kyr-stack <server program> [timeout seconds]
//
// Provisions the stack home ($KYR_HOME, else ~/.dov) for the stack itself,
// installs the given server program (it must pass the program check of
// this build) into the home's program folder, holds the stack's lease and
// ensures Quib, then Lattix; a role that cannot be brought up is reported
// and the other one still comes up. Every status change is printed. On
// SIGINT or SIGTERM it releases the lease and stops both services unless
// another holder still needs them. Exit status 0 after a clean stop, 1 when
// the home or the install fails or neither service came up, 64 for
// arguments.
#include "Kyr/home/KyrContract.h"
#include "Kyr/installer/KyrInstallPayload.h"
#include "Kyr/supervisor/KyrSupervisor.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

namespace {

using Role = kyr::LaunchSpec::Role;

std::string describe(const kyr::KyrStatus& status) {
  static const char* phases[] = {"not installed", "installing", "degraded", "down", "starting", "up"};
  std::string line = std::string("stack ") + phases[static_cast<int>(status.phase.kind)];
  if (status.phase.text) line += ": " + *status.phase.text;
  for (const auto& server : status.servers()) {
    if (server.isUp()) {
      line += "\n  " + std::string(kyr::LaunchSpec::displayName(server.role)) +
              " up on http://127.0.0.1:" + std::to_string(server.ports.http) + " (pid " +
              std::to_string(server.pid.value_or(0)) + ")";
    }
  }
  return line;
}

// Prints each status that differs from the one before, until the stream's
// owner drops it.
void printStatuses(std::weak_ptr<kyr::KyrSupervisor::StatusStream> weak, std::atomic<bool>& done) {
  std::string last;
  while (!done) {
    auto stream = weak.lock();
    if (!stream) return;
    auto status = stream->next(std::chrono::milliseconds(200));
    if (!status) continue;
    std::string line = describe(*status);
    if (line != last) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    last = line;
  }
}

bool ensure(kyr::KyrSupervisor& supervisor, Role role, kyr::KyrSupervisor::Seconds timeout) {
  try {
    supervisor.ensure(role, timeout);
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", std::string(kyr::LaunchSpec::displayName(role)).c_str(), error.what());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  double timeout = 30;
  if (argc < 2 || argc > 3 ||
      (argc == 3 && std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), timeout).ec != std::errc{})) {
    std::fputs("usage: kyr-stack <server program> [timeout seconds]\n", stderr);
    return 64;
  }
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::shared_ptr<kyr::KyrSupervisor> supervisor;
  try {
    auto environment = kyr::KyrHome::processEnvironment();
    auto home = kyr::KyrHome::fromEnvironment(environment).value_or(kyr::KyrHome::resolved(environment));
    kyr::LattixLaunchOptions lattix{.mothership = true};
    supervisor = kyr::KyrSupervisor::make(kyr::StackIdentity::stack(), home, kyr::SignaturePolicy::standard(),
                                          kyr::KyrSupervisor::Hold::lease, std::nullopt, lattix, environment,
                                          std::chrono::seconds(3));
    supervisor->prepare(std::nullopt, std::nullopt, std::nullopt);
    std::printf("Stack home %s\n", home.description().c_str());
    kyr::KyrInstallPayload payload{
        argv[1],     std::nullopt, "kyr-stack", kyr::KyrContract::version, {}, kyr::KyrInstallSource::bundled,
        std::nullopt};
    auto outcome = supervisor->install(payload, std::nullopt);
    std::printf("%s\n", outcome.record.summary().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
    return 1;
  }

  std::atomic<bool> done = false;
  auto stream = supervisor->statusStream();
  std::thread printer(printStatuses, std::weak_ptr(stream), std::ref(done));
  kyr::KyrSupervisor::Seconds wait(timeout);
  bool quib = false;
  try {
    supervisor->ensureRunning(wait);
    quib = true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Quib: %s\n", error.what());
  }
  bool lattix = quib || ensure(*supervisor, Role::lattix, wait);
  int status = 0;
  if (quib || lattix) {
    std::printf("Press Ctrl-C to stop the stack.\n");
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
  } else {
    status = 1;
  }
  supervisor->stop(false);
  done = true;
  printer.join();
  std::printf("%s\n", describe(supervisor->snapshot()).c_str());
  return status;
}
