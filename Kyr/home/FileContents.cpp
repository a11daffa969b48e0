#include "Kyr/home/FileContents.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyr {
namespace {

// Reads `fd` to its end; nothing on a read error.
std::optional<std::string> readAll(int fd) {
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return content;
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

FileIdentity identityOf(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<std::string> readFileContents(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto content = readAll(fd);
  ::close(fd);
  return content;
}

std::optional<FileSnapshot> readFileSnapshot(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<FileSnapshot> snapshot;
  struct stat before {};
  if (::fstat(fd, &before) == 0) {
    auto content = readAll(fd);
    struct stat after {};
    // A file rewritten in place while it was read is not one consistent
    // snapshot; the reader then takes it as unreadable.
    if (content && ::fstat(fd, &after) == 0 && identityOf(before) == identityOf(after)) {
      snapshot = FileSnapshot{std::move(*content), identityOf(after)};
    }
  }
  ::close(fd);
  return snapshot;
}

void removeIfUnchanged(const std::filesystem::path& path, const FileIdentity& identity) noexcept {
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0 || identityOf(now) != identity) return;
  ::unlink(path.c_str());
}

}  // namespace kyr
