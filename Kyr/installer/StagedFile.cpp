#include "Kyr/installer/StagedFile.h"

#include "Kyr/home/PrivateFile.h"
#include "Kyr/installer/KyrInstallError.h"
#include "platform/crypto/SecureRandom.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyr {
namespace {

std::string systemText(int number) { return std::strerror(number); }

}  // namespace

StagedFile::StagedFile(int sourceFd, const std::filesystem::path& target, std::uint16_t mode)
    : target_(PrivateFile::path(target)) {
  copyFrom(sourceFd, mode);
}

StagedFile::StagedFile(const std::filesystem::path& source, const std::filesystem::path& target, std::uint16_t mode)
    : target_(PrivateFile::path(target)) {
  int fd = ::open(PrivateFile::path(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw KyrInstallError::copyFailed(PrivateFile::path(source) + ": " + systemText(errno));
  try {
    copyFrom(fd, mode);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), staged_(std::move(other.staged_)), pending_(other.pending_) {
  other.pending_ = false;
}

StagedFile::~StagedFile() {
  if (pending_) ::unlink(staged_.c_str());
}

void StagedFile::copyFrom(int sourceFd, std::uint16_t mode) {
  staged_ = target_.parent_path() / ("." + target_.filename().string() + "." + std::to_string(::getpid()) + "." +
                                     std::to_string(platform::crypto::secureRandomUInt32()) + ".tmp");
  int out = ::open(staged_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) throw KyrInstallError::copyFailed(staged_.string() + ": " + systemText(errno));
  pending_ = true;
  char buffer[1 << 16];
  for (;;) {
    ssize_t count = ::read(sourceFd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      int error = errno;
      ::close(out);
      throw KyrInstallError::copyFailed("read: " + systemText(error));
    }
    if (count == 0) break;
    for (ssize_t written = 0; written < count;) {
      ssize_t step = ::write(out, buffer + written, static_cast<std::size_t>(count - written));
      if (step < 0 && errno == EINTR) continue;
      if (step < 0) {
        int error = errno;
        ::close(out);
        throw KyrInstallError::copyFailed("write: " + systemText(error));
      }
      written += step;
    }
  }
  ::fchmod(out, mode);
  if (::fsync(out) != 0 || ::close(out) != 0) throw KyrInstallError::copyFailed("write: " + systemText(errno));
}

void StagedFile::commit() {
  if (::rename(staged_.c_str(), target_.c_str()) != 0) {
    throw KyrInstallError::copyFailed("rename: " + systemText(errno));
  }
  pending_ = false;
}

}  // namespace kyr
