// The one writer of one state file: its saves, restores and purges run one
// after another, never overlapping, whichever threads call them.
//
// A cache that keeps a value for the life of the process (registry,
// partition table, graph) owns one and saves through it. Thread-safe: every
// operation holds the actor's mutex while it touches the file.
#pragma once

#include "Lattix/files/FilePersistence.h"

#include <mutex>
#include <optional>
#include <utility>

namespace lattix {

class PersistenceActor {
 public:
  explicit PersistenceActor(FilePersistence persistence) : persistence_(std::move(persistence)) {}
  PersistenceActor(const PersistenceActor&) = delete;
  PersistenceActor& operator=(const PersistenceActor&) = delete;

  // Runs `body` with the handle, serialised with every other operation, and
  // returns its result.
  template <class Body>
  decltype(auto) run(Body&& body) {
    std::lock_guard guard(lock_);
    return std::forward<Body>(body)(persistence_);
  }

  template <class T>
  bool save(const T& state) {
    return run([&](FilePersistence& file) { return file.write(state); });
  }

  template <class T>
  Restored<T> restore() {
    return run([](FilePersistence& file) { return file.template restoreWithStatus<T>(); });
  }

  void purge() {
    run([](FilePersistence& file) { file.purge(); });
  }

 private:
  std::mutex lock_;
  FilePersistence persistence_;
};

}  // namespace lattix
