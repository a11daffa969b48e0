// The stream of one chat-session response: an unbounded queue the turn
// fills (`yield`) and ends normally (`finish`) or with the turn's error
// (`fail`), read by the caller with `next`, which returns nothing at the
// end and rethrows the error there.
//
// The consumer ends the stream early with `cancel`, or by dropping every
// handle the session returned; either runs the termination handler once,
// and later yields report false. Any thread; one consumer.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zizezuderar::chat {

template <class T>
class ResponseStream {
 public:
  /// Producer side: false once the consumer went away.
  bool yield(T element) {
    {
      std::lock_guard guard(mutex_);
      if (cancelled_ || ended_) return false;
      elements_.push_back(std::move(element));
    }
    ready_.notify_all();
    return true;
  }
  void finish() { end(nullptr); }
  void fail(std::exception_ptr error) { end(std::move(error)); }

  /// The next element; nothing at the end or after a cancel. Throws the
  /// turn's error once the elements before it were read.
  std::optional<T> next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !elements_.empty() || ended_ || cancelled_; });
    if (cancelled_) return std::nullopt;
    if (!elements_.empty()) {
      T element = std::move(elements_.front());
      elements_.pop_front();
      return element;
    }
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
  }

  void cancel() {
    std::function<void()> handler;
    {
      std::lock_guard guard(mutex_);
      if (cancelled_ || ended_) return;
      cancelled_ = true;
      elements_.clear();
      handler = std::move(onTermination_);
    }
    ready_.notify_all();
    if (handler) handler();
  }

  void setOnTermination(std::function<void()> handler) {
    std::lock_guard guard(mutex_);
    onTermination_ = std::move(handler);
  }

  /// A handle for the consumer: dropping its last copy cancels the stream.
  static std::shared_ptr<ResponseStream> consumerHandle(const std::shared_ptr<ResponseStream>& stream) {
    return std::shared_ptr<ResponseStream>(stream.get(), [stream](ResponseStream* shared) { shared->cancel(); });
  }

 private:
  void end(std::exception_ptr error) {
    {
      std::lock_guard guard(mutex_);
      if (cancelled_ || ended_) return;
      ended_ = true;
      error_ = std::move(error);
      onTermination_ = nullptr;
    }
    ready_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> elements_;
  bool ended_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
  std::function<void()> onTermination_;
};

}  // namespace zizezuderar::chat
