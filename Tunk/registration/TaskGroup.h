// Threads started and not awaited by their starter, kept so that their owner
// can wait for them before it goes away.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tunk::registration {

// Thread-safe. The destructor waits for every task still running.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { waitForAll(); }

  // Runs `task` on a thread of its own. Tasks that have ended are reaped.
  void spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    reapLocked();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back({std::thread([task = std::move(task), ended] {
                        task();
                        *ended = true;
                      }),
                      ended});
  }

  void waitForAll() {
    std::list<Task> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (Task& task : tasks) task.thread.join();
  }

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  void reapLocked() {
    for (auto task = tasks_.begin(); task != tasks_.end();) {
      if (*task->ended) {
        task->thread.join();
        task = tasks_.erase(task);
      } else {
        ++task;
      }
    }
  }

  std::mutex mutex_;
  std::list<Task> tasks_;
};

}  // namespace tunk::registration
