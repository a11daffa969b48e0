// The document store's write-ahead journal: a folder of segment files that
// records each acknowledged write before it is answered, so that a crash
// loses nothing the store has promised.
//
// Records are numbered 1, 2, … in the order they are appended. append()
// with `synced` returns once the record is on disk (written and fdatasync'ed);
// concurrent appenders share one write and one sync (group commit): the
// first waiter writes everything buffered so far, the others wait for it.
// A `buffered` record is written with the next sync or release.
//
// Segments: records go to the open segment; release(n) seals it and deletes
// every sealed segment whose records are all numbered n or lower, so the
// owner calls it once the effects of those records are saved elsewhere.
//
// Start: recover() reads the segments a previous process left, oldest
// first. A torn last record is ignored; a segment that does not decode (a
// damaged record, or a payload its reader refuses) is renamed to
// "<name>.unreadable-<UTC time>" with an error line, never deleted, and the
// records before the damage are still returned. The recovered segments stay
// until released like any other.
//
// Files follow the stack's private-file rules: the folder 0700, segments
// 0600. Thread-safe; recover() must run before the first append.
// Failures to write throw JournalWriteError and leave the record unwritten.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace lattix {

class JournalWriteError : public std::runtime_error {
 public:
  explicit JournalWriteError(const std::string& what)
      : std::runtime_error("The document store could not record the write in its journal: " + what) {}
};

class WriteJournal {
 public:
  enum class Durability { synced, buffered };

  struct Record {
    std::uint64_t number = 0;
    std::string payload;
  };

  // Creates `folder` (0700) when missing; reads nothing yet.
  WriteJournal(std::filesystem::path folder, std::shared_ptr<spdlog::logger> logger);
  ~WriteJournal();
  WriteJournal(const WriteJournal&) = delete;
  WriteJournal& operator=(const WriteJournal&) = delete;

  // The records the segments on disk hold, in number order. `accepts` is
  // asked about each; a record it refuses makes its segment be set aside.
  std::vector<Record> recover(const std::function<bool(const Record&)>& accepts);

  // Appends a record and returns its number. `numbered` runs with the
  // number before any later record is numbered and before lastNumber()
  // can report it. Throws JournalWriteError (the record then is not in
  // the journal).
  std::uint64_t append(std::string_view payload, Durability durability,
                       const std::function<void(std::uint64_t)>& numbered = {});

  // The number of the latest record appended (0 before the first).
  std::uint64_t lastNumber() const;

  // Seals the open segment and deletes the segments whose records are all
  // numbered `through` or lower. A failure is logged; the segment stays.
  void release(std::uint64_t through);

  // The segment files present, oldest first (for tests and tools).
  std::vector<std::filesystem::path> segmentFiles() const;

 private:
  struct Segment {
    std::filesystem::path path;
    std::uint64_t lastNumber = 0;
  };
  struct FailedRange {
    std::uint64_t from = 0;
    std::uint64_t through = 0;
    std::string failure;
  };

  // Writes and syncs what is buffered; REQUIRES: lock held, !syncing_.
  // Returns the failure text, empty on success.
  std::string writeBuffered(std::unique_lock<std::mutex>& lock, bool unlockWhileWriting);
  std::string openSegment(std::uint64_t firstNumber);
  void setAside(const std::filesystem::path& path, const std::string& problem);
  void syncFolder() const;

  const std::filesystem::path folder_;
  std::shared_ptr<spdlog::logger> logger_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t nextNumber_ = 1;
  std::string buffer_;                    // framed records not written yet
  std::uint64_t bufferFirst_ = 0;         // number of the first buffered record
  std::uint64_t bufferedThrough_ = 0;     // number of the last buffered record
  std::uint64_t syncedThrough_ = 0;       // every record up to here is settled
  std::deque<FailedRange> failed_;        // settled records that were not written
  bool syncing_ = false;                  // a writer holds the open segment
  int openFile_ = -1;                     // the open segment, or -1
  std::uint64_t openFileSize_ = 0;
  Segment open_;
  std::vector<Segment> sealed_;
};

}  // namespace lattix
