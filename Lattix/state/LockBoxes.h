// Two small lock boxes for values shared between tasks.
//
// ReadWriteValue: many readers at once under a shared lock, one writer
// under the exclusive lock. LockedValue: every access under one mutex, for
// counters and flags touched for a few instructions. Callers copy values
// out; no lock is ever held across a wait.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace lattix {

template <class T>
class ReadWriteValue {
 public:
  explicit ReadWriteValue(T value = T()) : value_(std::move(value)) {}
  ReadWriteValue(const ReadWriteValue&) = delete;
  ReadWriteValue& operator=(const ReadWriteValue&) = delete;

  // Runs `read` on the value under the read lock; returns its result.
  template <class Read>
  auto read(Read&& read) const {
    std::shared_lock lock(mutex_);
    return read(static_cast<const T&>(value_));
  }

  // Runs `write` on the value under the write lock; returns its result.
  template <class Write>
  auto write(Write&& write) {
    std::unique_lock lock(mutex_);
    return write(value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

template <class T>
class LockedValue {
 public:
  explicit LockedValue(T value = T()) : value_(std::move(value)) {}
  LockedValue(const LockedValue&) = delete;
  LockedValue& operator=(const LockedValue&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // Runs `change` on the value under the lock; returns its result.
  template <class Change>
  auto withLock(Change&& change) {
    std::lock_guard lock(mutex_);
    return change(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace lattix
