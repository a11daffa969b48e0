#include "Lattix/state/DelayedTask.h"

namespace lattix {

DelayedTask::DelayedTask() : thread_([this] { run(); }) {}

DelayedTask::~DelayedTask() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    deadline_.reset();
  }
  changed_.notify_all();
  thread_.join();
}

bool DelayedTask::schedule(std::chrono::steady_clock::duration delay, std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    if (deadline_) return false;
    deadline_ = std::chrono::steady_clock::now() + delay;
    body_ = std::move(body);
  }
  changed_.notify_all();
  return true;
}

void DelayedTask::cancel() {
  {
    std::lock_guard lock(mutex_);
    deadline_.reset();
    body_ = nullptr;
  }
  changed_.notify_all();
}

void DelayedTask::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!deadline_) {
      changed_.wait(lock);
      continue;
    }
    if (changed_.wait_until(lock, *deadline_) == std::cv_status::no_timeout) continue;
    if (!deadline_ || std::chrono::steady_clock::now() < *deadline_) continue;
    auto body = std::move(body_);
    body_ = nullptr;
    deadline_.reset();
    lock.unlock();
    if (body) body();
    lock.lock();
  }
}

}  // namespace lattix
