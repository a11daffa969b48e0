// The one writer of one state file: its saves and restores run one after
// another, never overlapping, whichever threads call them. Every save
// carries a sequence number; a save older than one already written is
// dropped, so the file never goes back to an earlier value even when two
// threads race to the lock. Thread-safe.
#pragma once

#include "Quib/core/FilePersistence.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace quib {

class PersistenceActor {
 public:
  explicit PersistenceActor(FilePersistence persistence) : persistence_(std::move(persistence)) {}
  PersistenceActor(const PersistenceActor&) = delete;
  PersistenceActor& operator=(const PersistenceActor&) = delete;

  const FilePersistence& persistence() const noexcept { return persistence_; }

  // Writes `state` unless a save with a later `sequence` was already tried;
  // true when the file holds `state` or a later value.
  template <class T>
  bool save(const T& state, std::uint64_t sequence) {
    std::lock_guard guard(lock_);
    if (sequence <= lastSequence_) return true;
    lastSequence_ = sequence;
    return persistence_.write(state);
  }

  template <class T>
  std::optional<T> restore() {
    std::lock_guard guard(lock_);
    return persistence_.restore<T>();
  }

 private:
  std::mutex lock_;
  std::uint64_t lastSequence_ = 0;
  FilePersistence persistence_;
};

}  // namespace quib
