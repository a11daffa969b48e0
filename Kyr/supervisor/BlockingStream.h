// A stream of values from one producer to one consumer, buffered without
// limit. The producer pushes and finally finishes it, normally or with an
// error; the consumer takes values in order with next(), which waits, and
// receives the error (thrown by next()) after the values pushed before it.
// Producers that hold the stream weakly stop producing once the consumer has
// dropped it. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace kyr {

template <class Value>
class BlockingStream {
 public:
  void push(Value value) {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      values_.push_back(std::move(value));
    }
    ready_.notify_all();
  }

  // No value follows; next() returns nothing once the buffer is empty.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    ready_.notify_all();
  }

  // No value follows; once the buffer is empty, next() throws `error` (every
  // time it is asked). Ignored after the stream has finished.
  void fail(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      finished_ = true;
      error_ = std::move(error);
    }
    ready_.notify_all();
  }

  // The next value, waiting at most `timeout`; nothing when the stream has
  // ended or the wait ran out.
  template <class Rep, class Period>
  std::optional<Value> next(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return !values_.empty() || finished_; });
    if (values_.empty()) return ended();
    Value value = std::move(values_.front());
    values_.pop_front();
    return value;
  }

  // The next value, waiting as long as it takes; nothing once ended.
  std::optional<Value> next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !values_.empty() || finished_; });
    if (values_.empty()) return ended();
    Value value = std::move(values_.front());
    values_.pop_front();
    return value;
  }

  bool isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_ && values_.empty();
  }

 private:
  // Called with the buffer empty: the error of a failed stream, else nothing.
  std::optional<Value> ended() const {
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Value> values_;
  bool finished_ = false;
  std::exception_ptr error_;
};

}  // namespace kyr
