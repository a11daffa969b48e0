// An in-memory copy of one state value, restored from its state file on the
// first load and saved in the background.
//
// Readers take the value under a read lock (current, load once loaded);
// `replace` and the end of the first `load` take the write lock. Saves go
// through one writer per cache: `saveAsync` hands the value to the cache's
// background writer and returns at once; the writer keeps only the latest
// value handed to it, so a burst of saves costs one or two writes and the
// file always ends with the last value asked for, never an older one.
// `save` writes at once and waits. Destroying the cache writes the value
// still waiting, then stops the writer. Thread-safe; not copyable.
#pragma once

#include "Quib/core/PersistenceActor.h"
#include "Quib/core/ReadWriteValue.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quib {

template <class T>
class QuibCache {
 public:
  explicit QuibCache(FilePersistence persistence) : io_(std::move(persistence)) {}
  QuibCache(const QuibCache&) = delete;
  QuibCache& operator=(const QuibCache&) = delete;

  ~QuibCache() {
    {
      std::lock_guard guard(queueLock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
  }

  const FilePersistence& persistence() const noexcept { return io_.persistence(); }

  // The stored value; on the first call the file's value, or `makeDefault()`
  // when nothing can be restored (kept in memory, not written). When two
  // first loads race, both return the value stored first.
  T load(const std::function<T()>& makeDefault) {
    if (auto value = current()) return *value;
    auto candidate = io_.template restore<T>();
    if (!candidate) candidate = makeDefault();
    return store_.write([&](std::optional<T>& stored) {
      if (!stored) stored = std::move(candidate);
      return *stored;
    });
  }

  // The stored value, or nothing before the first load or replace.
  std::optional<T> current() const { return store_.get(); }

  void replace(T value) {
    store_.write([&](std::optional<T>& stored) { stored = std::move(value); });
  }

  // Queues `value` for the background writer and returns at once.
  void saveAsync(T value) {
    {
      std::lock_guard guard(queueLock_);
      waiting_ = Waiting{std::move(value), ++sequence_};
      if (!writer_.joinable()) writer_ = std::thread([this] { runWriter(); });
    }
    wake_.notify_all();
  }

  // Writes `value` now; true when the file holds it (or a later value).
  bool save(const T& value) {
    std::uint64_t sequence;
    {
      std::lock_guard guard(queueLock_);
      sequence = ++sequence_;
    }
    return io_.save(value, sequence);
  }

  // Waits until every value handed to saveAsync so far has been written.
  void flush() {
    std::unique_lock guard(queueLock_);
    idle_.wait(guard, [this] { return !waiting_ && !writing_; });
  }

 private:
  struct Waiting {
    T value;
    std::uint64_t sequence;
  };

  void runWriter() {
    std::unique_lock guard(queueLock_);
    for (;;) {
      wake_.wait(guard, [this] { return waiting_ || stopping_; });
      if (!waiting_) return;
      auto next = std::move(*waiting_);
      waiting_.reset();
      writing_ = true;
      guard.unlock();
      io_.save(next.value, next.sequence);
      guard.lock();
      writing_ = false;
      idle_.notify_all();
    }
  }

  ReadWriteValue<std::optional<T>> store_{std::nullopt};
  PersistenceActor io_;

  std::mutex queueLock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<Waiting> waiting_;
  std::uint64_t sequence_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace quib
