// Counts the writes of the state files in one folder, for tests of when the
// holders save. Every write of a state file fills a temporary beside it
// (".<file>.<pid>.<random>.tmp") and renames that over the file, so each
// write is one IN_MOVED_FROM event of a temporary named after the file.
// inotify queues the events in the kernel, so none is lost between two
// looks; the temporaries' names differ, so their events are never merged as
// identical events in a row would be (which is why the renames' IN_MOVED_TO
// events, all of the same name, cannot be counted).
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace lattix::testing {

class StateFileWrites {
 public:
  explicit StateFileWrites(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM) < 0) {
      throw std::runtime_error("cannot watch " + folder.string());
    }
  }
  ~StateFileWrites() { ::close(fd_); }
  StateFileWrites(const StateFileWrites&) = delete;
  StateFileWrites& operator=(const StateFileWrites&) = delete;

  // The writes of `name` (a file directly in the folder) seen so far.
  int count(const std::string& name) {
    drain();
    int writes = 0;
    for (const auto& temporary : renamed_) {
      if (temporary.starts_with("." + name + ".") && temporary.ends_with(".tmp")) ++writes;
    }
    return writes;
  }

 private:
  void drain() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const auto length = ::read(fd_, buffer, sizeof buffer);
      if (length <= 0) return;  // EAGAIN: nothing more queued
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) renamed_.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int fd_;
  std::vector<std::string> renamed_;
};

}  // namespace lattix::testing
