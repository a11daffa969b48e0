// Helpers for tests that run real service processes against a stack home:
// free loopback ports written into the home's configuration, the stand-in
// server program (testing/programs/stub_server.cpp), short timings, waiting
// for a condition, and a guard that kills whatever a test left running.
//
// Every helper may be called from any thread.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrPorts.h"
#include "Kyr/supervisor/KyrSupervisor.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/types.h>

namespace kyr::testing {

// A TCP port that was free on 127.0.0.1 a moment ago (bound to port 0 and
// released).
std::int64_t freePort();

// Writes the home's kyr/config.json with fresh free ports for both roles
// and returns them (Quib's, then Lattix's).
std::pair<KyrPorts, KyrPorts> configureFreePorts(const KyrHome& home);

// The stand-in server program.
std::filesystem::path stubServer();

// Pauses and time-outs short enough for tests.
ServerTimings quickServerTimings();
SupervisorTimings quickSupervisorTimings();

// Checks `condition` every 20 ms until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The pids of the stand-in processes that wrote a start record into the
// home (stub-<pid>.json), oldest file first.
std::vector<pid_t> stubPids(const KyrHome& home);

// Kills (SIGKILL) every stand-in process that started in the home when the
// test ends, so that no test leaves a service behind.
class ServiceGuard {
 public:
  explicit ServiceGuard(KyrHome home) : home_(std::move(home)) {}
  ~ServiceGuard();
  ServiceGuard(const ServiceGuard&) = delete;
  ServiceGuard& operator=(const ServiceGuard&) = delete;

 private:
  KyrHome home_;
};

}  // namespace kyr::testing
