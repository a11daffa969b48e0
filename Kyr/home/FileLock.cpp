#include "Kyr/home/FileLock.h"

#include "Kyr/home/PrivateFile.h"

#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kyr {

FileLock::FileLock(std::filesystem::path lockFile) : url_(std::move(lockFile)) {
  fd_ = ::open(url_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    throw PrivateFileError::io(PrivateFile::path(url_), "open: " + std::generic_category().message(errno));
  }
  ::fchmod(fd_, 0600);  // exact whatever the umask; a failure leaves the lock usable
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

FileLock::FileLock(FileLock&& other) noexcept
    : url_(std::move(other.url_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    url_ = std::move(other.url_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileLock::lock() {
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      throw PrivateFileError::io(PrivateFile::path(url_), "flock: " + std::generic_category().message(errno));
    }
  }
}

bool FileLock::tryLock() noexcept { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

void FileLock::unlock() noexcept { ::flock(fd_, LOCK_UN); }

}  // namespace kyr
