// EventStream: the unbounded, thread-safe stream of one generation's events.
// The generation side yields events and finishes the stream; the consumer
// reads them with next() (blocking) and may cancel, after which yields are
// dropped and answer false, and the cancellation callback (set once by the
// generation side) runs. Shared by both sides through std::shared_ptr.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace zizezuderar {

template <class T>
class EventStream {
 public:
  /// Adds an event; false once the consumer has cancelled.
  bool yield(T event) {
    {
      std::lock_guard guard(mutex_);
      if (cancelled_ || finished_) return false;
      events_.push_back(std::move(event));
    }
    ready_.notify_all();
    return true;
  }

  /// No more events will come.
  void finish() {
    {
      std::lock_guard guard(mutex_);
      finished_ = true;
    }
    ready_.notify_all();
  }

  /// The next event, waiting for it; nothing once the stream has finished
  /// and every event was read, or once it was cancelled.
  std::optional<T> next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !events_.empty() || finished_ || cancelled_; });
    if (cancelled_ || events_.empty()) return std::nullopt;
    T event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  /// The consumer stops listening: pending events are dropped and the
  /// cancellation callback runs once.
  void cancel() {
    std::function<void()> callback;
    {
      std::lock_guard guard(mutex_);
      if (cancelled_ || finished_) return;
      cancelled_ = true;
      events_.clear();
      callback = std::move(onCancel_);
    }
    ready_.notify_all();
    if (callback) callback();
  }

  void setOnCancel(std::function<void()> callback) {
    std::lock_guard guard(mutex_);
    onCancel_ = std::move(callback);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> events_;
  bool finished_ = false;
  bool cancelled_ = false;
  std::function<void()> onCancel_;
};

}  // namespace zizezuderar
