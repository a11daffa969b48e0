// One pending piece of work that runs after a delay on a thread of its own:
// the debounced saves of the mutators.
//
// schedule() arms the task unless it is armed already; cancel() disarms it
// (a body already started still finishes). The body runs without any lock
// of this class held, so it may take its owner's lock; the owner must not
// wait for the body while holding that lock. The destructor cancels and
// joins the thread. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace lattix {

class DelayedTask {
 public:
  DelayedTask();
  ~DelayedTask();
  DelayedTask(const DelayedTask&) = delete;
  DelayedTask& operator=(const DelayedTask&) = delete;

  // Runs `body` once `delay` from now; false (and nothing changes) when a
  // body is pending already.
  bool schedule(std::chrono::steady_clock::duration delay, std::function<void()> body);
  void cancel();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::function<void()> body_;
  bool stopping_ = false;
  std::thread thread_;  // last: started after, joined before the rest
};

}  // namespace lattix
