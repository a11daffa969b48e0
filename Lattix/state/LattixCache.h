// The holder of one piece of node-wide state (the registry, the partition
// table or the graph): it hands the current value to any number of readers,
// takes whole-value replacements from its single mutator, and writes the
// newest value to its state file in the background.
//
// Every change bumps a stamp; the stamp of the value known to be on disk is
// kept, so a save of an unchanged value costs one comparison. Save requests
// that arrive while a write runs collapse into one further write of the
// value current when it starts. Restores and writes run one at a time on the
// holder's PersistenceActor, outside the value's lock, so readers never wait
// for the disk. A missing state file is a fresh start; one that does not
// decode is set aside by the file handle before the default replaces it.
//
// Thread-safe. The destructor waits for a background save still running.
#pragma once

#include "Lattix/state/LockBoxes.h"
#include "Lattix/files/PersistenceActor.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace lattix {

template <class T>
class LattixCache {
 public:
  explicit LattixCache(FilePersistence persistence) : io_(std::move(persistence)) {}
  LattixCache(const LattixCache&) = delete;
  LattixCache& operator=(const LattixCache&) = delete;
  ~LattixCache() {
    std::unique_lock lock(scheduleMutex_);
    idle_.wait(lock, [&] { return !schedule_.running; });
  }

  // The held value, restoring it from the file on first use, else
  // installing makeDefault() (which then counts as not on disk).
  T load(const std::function<T()>& makeDefault) {
    if (auto held = current()) return *held;
    auto restored = io_.template restore<T>().value;
    return store_.write([&](Held& held) {
      if (held.value) return *held.value;
      const bool fromFile = restored.has_value();
      held.value = fromFile ? std::move(*restored) : makeDefault();
      held.stamp += 1;
      if (fromFile) written_.set(held.stamp);
      return *held.value;
    });
  }

  // Installs a value known to be on disk already: no save follows.
  void seed(T value) {
    const auto stamp = store_.write([&](Held& held) {
      held.value = std::move(value);
      return ++held.stamp;
    });
    written_.set(stamp);
  }

  // Installs a changed value; the next save writes it.
  void update(T value) {
    store_.write([&](Held& held) {
      held.value = std::move(value);
      ++held.stamp;
    });
  }

  // The held value, or nothing before the first load or seed.
  std::optional<T> current() const {
    return store_.read([](const Held& held) { return held.value; });
  }

  // Asks for a background write of the newest value; returns at once.
  void saveLatest() {
    {
      std::lock_guard lock(scheduleMutex_);
      schedule_.requested = true;
      if (schedule_.running) return;
      schedule_.running = true;
    }
    std::thread([this] { saveLoop(); }).detach();
  }

  // Writes the newest value now unless it is on disk already; returns when
  // the write is done.
  void flush() { writeLatest(); }

  // The stamp of the held value (0 before the first load or seed).
  std::uint64_t stamp() const {
    return store_.read([](const Held& held) { return held.stamp; });
  }
  // Whether a value at least as new as the one stamped `stamp` is on disk.
  bool isSaved(std::uint64_t stamp) const {
    if (stamp == 0) return true;
    const auto written = written_.get();
    return written && *written >= stamp;
  }

 private:
  struct Held {
    std::optional<T> value;
    std::uint64_t stamp = 0;
  };
  struct Schedule {
    bool requested = false;
    bool running = false;
  };

  void writeLatest() {
    io_.run([&](FilePersistence& file) {
      auto [value, stamp] = store_.read([](const Held& held) { return std::pair(held.value, held.stamp); });
      if (!value || written_.get() == stamp) return;
      if (file.write(*value)) written_.set(stamp);
    });
  }

  void saveLoop() {
    for (;;) {
      {
        std::lock_guard lock(scheduleMutex_);
        if (!schedule_.requested) {
          schedule_.running = false;
          idle_.notify_all();
          return;
        }
        schedule_.requested = false;
      }
      writeLatest();
    }
  }

  PersistenceActor io_;
  ReadWriteValue<Held> store_;
  std::mutex scheduleMutex_;
  std::condition_variable idle_;
  Schedule schedule_;
  LockedValue<std::optional<std::uint64_t>> written_;
};

}  // namespace lattix
