#include "Tunk/testing/ManualTimers.h"

namespace tunk::testing {

ManualTimers::TimePoint ManualTimers::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualTimers::after(Duration delay, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  actions_.emplace(std::pair(now_ + delay, sequence_++), std::move(action));
  changed_.notify_all();
}

void ManualTimers::advance(Duration by) {
  std::unique_lock lock(mutex_);
  const TimePoint target = now_ + by;
  for (;;) {
    auto next = actions_.begin();
    if (next == actions_.end() || next->first.first > target) break;
    now_ = next->first.first;
    std::function<void()> action = std::move(next->second);
    actions_.erase(next);
    lock.unlock();
    action();
    lock.lock();
  }
  now_ = target;
}

std::size_t ManualTimers::pending() const {
  std::lock_guard lock(mutex_);
  return actions_.size();
}

bool ManualTimers::waitForPending(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return actions_.size() >= count; });
}

}  // namespace tunk::testing
