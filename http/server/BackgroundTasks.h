#pragma once

// Tracks work started on behalf of requests that must finish before the
// server's shutdown completes: anything acknowledged to a caller (a filing
// accepted for later processing, say) is spawned here rather than detached,
// and the server drains this tracker after the last connection has closed.
//
// Tasks run on a small pool of threads of their own. A task that throws is
// logged and counts as finished. Thread-safe; tasks may spawn further tasks,
// also while a drain is waiting, and the drain waits for those too.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace spdlog {
class logger;
}

namespace http::server {

class BackgroundTasks {
 public:
  explicit BackgroundTasks(std::size_t threads = 2, std::shared_ptr<spdlog::logger> logger = nullptr);
  // Drains, then stops the threads.
  ~BackgroundTasks();
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  void spawn(std::function<void()> task);
  // Blocks until no spawned task is waiting or running.
  void drain();
  // Tasks spawned and not yet finished.
  std::size_t pending() const;

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
  std::shared_ptr<spdlog::logger> logger_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t pending_ = 0;
};

}  // namespace http::server
