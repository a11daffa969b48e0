// The threads an object runs its own background work on (the supervisor's
// poll loop and delayed restarts), kept so that the object can wait for them
// when it goes: none outlives its owner or still runs while the process
// exits. A task must end soon once its owner has cancelled it.
//
// Thread-safe. joinAll() leaves a task running on the calling thread itself
// (an owner released by its own task) to finish alone.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kyr {

class BackgroundTasks {
 public:
  BackgroundTasks() = default;
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;
  ~BackgroundTasks() { joinAll(); }

  // Runs `body` on a thread of its own; threads of tasks that have ended
  // are joined here.
  void start(std::function<void()> body);
  // Waits for every task started so far.
  void joinAll();

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  std::mutex lock_;
  std::vector<Task> tasks_;
};

}  // namespace kyr
