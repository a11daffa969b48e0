// A value behind a reader-writer lock: many readers at once, one writer
// alone. Thread-safe; not copyable.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace quib {

template <class T>
class ReadWriteValue {
 public:
  explicit ReadWriteValue(T value = T{}) : value_(std::move(value)) {}
  ReadWriteValue(const ReadWriteValue&) = delete;
  ReadWriteValue& operator=(const ReadWriteValue&) = delete;

  // A copy of the value, taken under the read lock.
  T get() const {
    std::shared_lock guard(lock_);
    return value_;
  }

  // Runs `body` on the value under the read lock and returns its result.
  template <class Body>
  decltype(auto) read(Body&& body) const {
    std::shared_lock guard(lock_);
    return std::forward<Body>(body)(value_);
  }

  // Runs `body` on the value under the write lock and returns its result.
  template <class Body>
  decltype(auto) write(Body&& body) {
    std::unique_lock guard(lock_);
    return std::forward<Body>(body)(value_);
  }

 private:
  mutable std::shared_mutex lock_;
  T value_;
};

}  // namespace quib
