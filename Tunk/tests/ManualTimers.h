// Timers on a clock that only the test moves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "Tunk/session/Timers.h"

namespace tunk::testing {

// Actions run on the thread that calls advance(), each with the clock set to
// its due time, in due order.
class ManualTimers final : public session::Timers {
 public:
  TimePoint now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void after(Duration delay, std::function<void()> action) override {
    std::lock_guard lock(mutex_);
    actions_.emplace(std::pair(now_ + delay, sequence_++), std::move(action));
    changed_.notify_all();
  }

  void advance(Duration by) {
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

  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return actions_.size();
  }

  // Waits until at least `count` actions are waiting for their time.
  bool waitForPending(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return actions_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  TimePoint now_ = TimePoint(std::chrono::hours(1000));
  std::uint64_t sequence_ = 0;
  std::map<std::pair<TimePoint, std::uint64_t>, std::function<void()>> actions_;
};

}  // namespace tunk::testing
