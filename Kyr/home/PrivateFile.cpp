#include "Kyr/home/PrivateFile.h"

#include "platform/crypto/SecureRandom.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kyr {
namespace fs = std::filesystem;
namespace {

std::string errorText(int code) { return std::generic_category().message(code); }

PrivateFileError ioError(const std::string& path, std::string_view call, int code) {
  return PrivateFileError::io(path, std::string(call) + ": " + errorText(code));
}

// Owns a descriptor for the length of one operation.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Makes a finished rename or link durable: the new directory entry itself
// must reach the disk, or a secret already handed out could come back
// different (or not at all) after a power loss. The entry is in place and
// visible either way, so a directory that cannot be synced is not an error
// of the write.
void syncDirectory(const fs::path& directory) {
  Descriptor fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

bool writeAll(int fd, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Fills a new hidden file beside `target` (same directory) through `fill`
// and returns its path. `fill` writes to the descriptor and returns the
// failure text ("write: …"), empty on success. The name holds the process id
// and a random number so that concurrent writers never share a file; O_EXCL
// refuses an existing file or a link planted under that name.
template <typename Fill>
fs::path fillTemporary(const fs::path& target, std::uint16_t mode, Fill&& fill) {
  const fs::path standard(PrivateFile::path(target));
  const fs::path temporary =
      standard.parent_path() / ("." + standard.filename().string() + "." + std::to_string(::getpid()) + "." +
                                std::to_string(platform::crypto::secureRandomUInt32()) + ".tmp");
  const std::string temporaryPath = temporary.string();

  Descriptor fd(::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) throw ioError(temporaryPath, "open", errno);

  std::string failure = fill(fd.get());
  if (failure.empty() && ::fsync(fd.get()) != 0) {
    failure = "fsync: " + errorText(errno);
  }
  ::fchmod(fd.get(), mode);
  fd.close();
  if (!failure.empty()) {
    ::unlink(temporaryPath.c_str());
    throw PrivateFileError::io(temporaryPath, failure);
  }
  return temporary;
}

fs::path writeTemporary(std::string_view bytes, const fs::path& target, std::uint16_t mode) {
  return fillTemporary(target, mode, [bytes](int fd) {
    int error = 0;
    return writeAll(fd, bytes, error) ? std::string() : "write: " + errorText(error);
  });
}

// Copies what remains of `input` (read from `inputPath`) to `output`; the
// failure text as fillTemporary wants it, empty on success.
std::string copyAll(int input, const std::string& inputPath, int output) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t count = ::read(input, buffer, sizeof buffer);
    if (count == 0) return {};
    if (count < 0) {
      if (errno == EINTR) continue;
      return "read: " + inputPath + ": " + errorText(errno);
    }
    int error = 0;
    if (!writeAll(output, std::string_view(buffer, static_cast<std::size_t>(count)), error)) {
      return "write: " + errorText(error);
    }
  }
}

// Renames the finished temporary file over `standard`, removing it when the
// rename fails.
void replaceWith(const fs::path& temporary, const std::string& standard) {
  if (::rename(temporary.c_str(), standard.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw ioError(standard, "rename", error);
  }
  syncDirectory(fs::path(standard).parent_path());
}

}  // namespace

std::string PrivateFile::path(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::optional<OwnerAndMode> PrivateFile::ownerAndMode(const fs::path& path) {
  struct stat info {};
  if (::lstat(PrivateFile::path(path).c_str(), &info) != 0) return std::nullopt;
  return OwnerAndMode{
      .uid = info.st_uid,
      .mode = static_cast<std::uint16_t>(info.st_mode & 07777),
      .isDirectory = S_ISDIR(info.st_mode),
      .isRegularFile = S_ISREG(info.st_mode),
  };
}

bool PrivateFile::exists(const fs::path& path) { return ownerAndMode(path).has_value(); }

void PrivateFile::verifyPrivate(const fs::path& path) {
  const std::string standard = PrivateFile::path(path);
  const auto found = ownerAndMode(standard);
  if (!found) throw PrivateFileError::io(standard, "missing");
  if (found->uid != ::geteuid()) throw PrivateFileError::notOwned(standard);
  if ((found->mode & 077) != 0) throw PrivateFileError::tooOpen(standard, found->mode);
}

void PrivateFile::ensureDirectory(const fs::path& directory, std::uint16_t mode) {
  const std::string standard = PrivateFile::path(directory);
  const auto found = ownerAndMode(standard);
  if (!found) {
    const std::string parent = fs::path(standard).parent_path().string();
    if (!parent.empty() && parent != standard && !exists(parent)) ensureDirectory(parent, mode);
    if (::mkdir(standard.c_str(), mode) != 0 && errno != EEXIST) throw ioError(standard, "mkdir", errno);
    ::chmod(standard.c_str(), mode);  // the umask must not narrow the mode
    return;
  }
  if (!found->isDirectory) throw PrivateFileError::notADirectory(standard);
  if (found->uid != ::geteuid()) throw PrivateFileError::notOwned(standard);
  if ((found->mode & ~mode & 0777) != 0 && ::chmod(standard.c_str(), mode) != 0) {
    throw ioError(standard, "chmod", errno);
  }
}

void PrivateFile::writeAtomically(std::string_view bytes, const fs::path& target, std::uint16_t mode) {
  const std::string standard = PrivateFile::path(target);
  replaceWith(writeTemporary(bytes, standard, mode), standard);
}

void PrivateFile::copyAtomically(const fs::path& source, const fs::path& target, std::uint16_t mode) {
  const std::string sourcePath = PrivateFile::path(source);
  Descriptor input(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) throw ioError(sourcePath, "open", errno);
  const std::string standard = PrivateFile::path(target);
  replaceWith(fillTemporary(standard, mode, [&](int fd) { return copyAll(input.get(), sourcePath, fd); }),
              standard);
}

bool PrivateFile::publishIfAbsent(std::string_view bytes, const fs::path& target, std::uint16_t mode) {
  const std::string standard = PrivateFile::path(target);
  const fs::path temporary = writeTemporary(bytes, standard, mode);
  const int linked = ::link(temporary.c_str(), standard.c_str());
  const int error = errno;
  ::unlink(temporary.c_str());
  if (linked == 0) {
    syncDirectory(fs::path(standard).parent_path());
    return true;
  }
  if (error == EEXIST) return false;
  throw ioError(standard, "link", error);
}

std::optional<FileIdentity> PrivateFile::identity(const fs::path& path) {
  struct stat info {};
  if (::stat(PrivateFile::path(path).c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{
      .inode = static_cast<std::uint64_t>(info.st_ino),
      .size = static_cast<std::int64_t>(info.st_size),
      .modifiedNanoseconds =
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
  };
}

}  // namespace kyr
