// A pause that another thread can cut short for good: the token of one
// background task of the supervisor (its poll loop, a delayed restart).
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kyr {

class CancellableWait {
 public:
  // Waits `duration` on a monotonic clock; false when cancelled before or
  // during the wait.
  template <class Rep, class Period>
  bool pause(std::chrono::duration<Rep, Period> duration) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, duration, [this] { return cancelled_; });
    return !cancelled_;
  }

  void cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    wake_.notify_all();
  }

  bool isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool cancelled_ = false;
};

}  // namespace kyr
