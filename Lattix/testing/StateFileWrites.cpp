#include "Lattix/testing/StateFileWrites.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <stdexcept>

namespace lattix::testing {

StateFileWrites::StateFileWrites(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM) < 0) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot watch " + folder.string());
  }
}

StateFileWrites::~StateFileWrites() { ::close(fd_); }

int StateFileWrites::count(const std::string& name) {
  drain();
  int writes = 0;
  for (const auto& temporary : renamed_) {
    if (temporary.starts_with("." + name + ".") && temporary.ends_with(".tmp")) ++writes;
  }
  return writes;
}

void StateFileWrites::drain() {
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

}  // namespace lattix::testing
