// An exclusive advisory lock (flock) on a lock file of the stack home.
//
// A FileLock owns one open descriptor of its lock file; closing it (when the
// object is destroyed) releases any lock held through it. The lock is per
// descriptor: it excludes every other FileLock on the same file, a second one
// in the same process included, and binds only code that takes it. The lock
// file is created empty when missing and kept at mode 0600 whatever the
// umask; its content is never read or written and the file is never removed.
//
// One FileLock is used by one thread at a time. The descriptor is not
// inherited by child processes, so a spawned program never keeps a lock.
#pragma once

#include <filesystem>

namespace kyr {

class FileLock {
 public:
  // Opens (creating when missing) `lockFile`; not yet locked. Throws
  // PrivateFileError io "open: …".
  explicit FileLock(std::filesystem::path lockFile);
  ~FileLock();

  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;

  // Waits until the exclusive lock is held; a wait interrupted by a signal is
  // resumed. Throws PrivateFileError io "flock: …".
  void lock();

  // Takes the lock only if it is free at once; reports whether it did.
  bool tryLock() noexcept;

  // Releases the lock (the descriptor stays open).
  void unlock() noexcept;

  int fd() const noexcept { return fd_; }
  const std::filesystem::path& url() const noexcept { return url_; }

 private:
  std::filesystem::path url_;
  int fd_ = -1;
};

}  // namespace kyr
