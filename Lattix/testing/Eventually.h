// Polling for tests that wait on work of other threads or processes.
#pragma once

#include <chrono>
#include <thread>

namespace lattix::testing {

// Polls `condition` every 2 ms until it holds or `timeout` passes; true when
// it held.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace lattix::testing
