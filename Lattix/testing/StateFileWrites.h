// Counts the writes of the state files in one folder, for tests of when the
// holders save. Every write of a state file fills a temporary beside it
// (".<file>.<pid>.<random>.tmp") and renames that over the file, so each
// write is one IN_MOVED_FROM event of a temporary named after the file.
// inotify queues the events in the kernel, so none is lost between two
// looks; the temporaries' names differ, so their events are never merged as
// identical events in a row would be (which is why the renames' IN_MOVED_TO
// events, all of the same name, cannot be counted).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lattix::testing {

class StateFileWrites {
 public:
  // Throws std::runtime_error when the folder cannot be watched.
  explicit StateFileWrites(const std::filesystem::path& folder);
  ~StateFileWrites();
  StateFileWrites(const StateFileWrites&) = delete;
  StateFileWrites& operator=(const StateFileWrites&) = delete;

  // The writes of `name` (a file directly in the folder) seen so far.
  int count(const std::string& name);

 private:
  // Reads every event queued so far.
  void drain();

  int fd_;
  std::vector<std::string> renamed_;
};

}  // namespace lattix::testing
