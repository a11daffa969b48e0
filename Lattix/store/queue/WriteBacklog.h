// The store's account of accepted writes that are not applied yet: how many
// documents they carry, against a limit, and which journal tickets are still
// open.
//
// A writer first reserves room for its documents (waiting up to the
// configured time when the backlog is full, then refused with
// WriteBacklogFullError), then opens its ticket with them once the write is
// in the journal; applying the write closes the ticket and frees the room.
// A backlog with nothing in it admits any write, however large, so that no
// write is refused for ever. oldestOpen() tells the journal's checkpoint
// which records may still be needed.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace lattix {

class WriteBacklog {
 public:
  WriteBacklog(std::size_t limit, std::chrono::milliseconds wait) : limit_(limit), wait_(wait) {}
  WriteBacklog(const WriteBacklog&) = delete;
  WriteBacklog& operator=(const WriteBacklog&) = delete;

  // Takes room for `documents`, waiting for it when needed. Throws
  // WriteBacklogFullError when none came free within the wait.
  void reserve(std::size_t documents);
  // Gives back room reserved for a write that never reached the journal.
  void unreserve(std::size_t documents);
  // Moves `documents` of reserved room to the open ticket `ticket`.
  void open(std::uint64_t ticket, std::size_t documents);
  // The ticket's write is applied: its room comes free.
  void close(std::uint64_t ticket);
  // The ticket's write will not be applied by this process (its filer gave
  // up): its room comes free, but the ticket stays open so that its journal
  // record is kept for the next start.
  void strand(std::uint64_t ticket);

  std::optional<std::uint64_t> oldestOpen() const;
  // Documents reserved or open.
  std::size_t documents() const;
  std::size_t limit() const noexcept { return limit_; }

 private:
  void free(std::size_t documents);  // REQUIRES: lock_ held

  const std::size_t limit_;
  const std::chrono::milliseconds wait_;
  mutable std::mutex lock_;
  std::condition_variable roomFreed_;
  std::size_t documents_ = 0;
  std::map<std::uint64_t, std::size_t> open_;  // ticket -> documents
};

}  // namespace lattix
