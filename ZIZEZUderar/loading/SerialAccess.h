// Serial access to a loaded model and its companions.
//
// AsyncMutex: a first-come, first-served lock. A caller waits (blocked) until
// every caller that asked before it has had and released the lock; waiting
// cannot be cancelled. It records no owner: it is not re-entrant (a holder
// that asks again waits for itself) and unlock() must come from the holder.
//
// SerialAccessContainer<T>: a value behind its own AsyncMutex. read() runs a
// body on a copy of the value, update() on the stored value; either way the
// body runs alone, and the lock is released when the body returns or
// throws (the exception passes on).
//
// SendableBox<T>: a one-shot box that carries a value to another thread, to
// be taken out exactly once; a second consume() stops the process with
// "value already consumed".
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "ZIZEZUderar/ProgrammingError.h"

namespace zizezuderar {

class AsyncMutex {
 public:
  void lock();
  void unlock();

  template <class Body>
  auto withLock(Body&& body) -> decltype(body()) {
    lock();
    struct Release {
      AsyncMutex& mutex;
      ~Release() { mutex.unlock(); }
    } release{*this};
    return body();
  }

 private:
  std::mutex state_;
  std::condition_variable turn_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
};

template <class T>
class SerialAccessContainer {
 public:
  explicit SerialAccessContainer(T value) : value_(std::move(value)) {}

  template <class Body>
  auto read(Body&& body) {
    return lock_.withLock([&] {
      T copy = value_;
      return body(copy);
    });
  }

  template <class Body>
  auto update(Body&& body) {
    return lock_.withLock([&] { return body(value_); });
  }

 private:
  T value_;
  AsyncMutex lock_;
};

template <class T>
class SendableBox {
 public:
  explicit SendableBox(T value) : value_(std::move(value)) {}

  T consume() {
    if (!value_) stopOnProgrammingError("value already consumed");
    T value = std::move(*value_);
    value_.reset();
    return value;
  }

 private:
  std::optional<T> value_;
};

}  // namespace zizezuderar
