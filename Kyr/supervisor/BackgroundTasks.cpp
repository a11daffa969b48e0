#include "Kyr/supervisor/BackgroundTasks.h"

#include <utility>

namespace kyr {

void BackgroundTasks::start(std::function<void()> body) {
  std::vector<Task> finished;
  {
    std::lock_guard guard(lock_);
    for (auto task = tasks_.begin(); task != tasks_.end();) {
      if (task->ended->load()) {
        finished.push_back(std::move(*task));
        task = tasks_.erase(task);
      } else {
        ++task;
      }
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back({std::thread([body = std::move(body), ended] {
                        body();
                        ended->store(true);
                      }),
                      ended});
  }
  for (Task& task : finished) task.thread.join();
}

void BackgroundTasks::joinAll() {
  std::vector<Task> tasks;
  {
    std::lock_guard guard(lock_);
    tasks.swap(tasks_);
  }
  for (Task& task : tasks) {
    if (task.thread.get_id() == std::this_thread::get_id()) {
      task.thread.detach();
    } else {
      task.thread.join();
    }
  }
}

}  // namespace kyr
