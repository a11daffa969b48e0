#include "hub/detail/AtomicFile.h"

#include "hub/HubError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace hub::detail {
namespace {

[[noreturn]] void fail(std::string_view step, const std::filesystem::path& path, int error) {
  throw HubError(HubError::Kind::fileSystem,
                 std::string(step) + ": " + path.string() + ": " + std::generic_category().message(error));
}

void ensureParent(const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) fail("mkdir", target.parent_path(), error.value());
}

// A temporary file beside the target that removes itself unless committed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) : target_(target) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    descriptor_ = ::mkstemp(pattern.data());
    if (descriptor_ < 0) fail("open", pattern, errno);
    path_ = pattern;
    ::fchmod(descriptor_, 0644);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!committed_) ::unlink(path_.c_str());
  }

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        fail("write", path_, errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  void commit() {
    if (::fsync(descriptor_) != 0) fail("fsync", path_, errno);
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0) fail("close", path_, errno);
    if (::rename(path_.c_str(), target_.c_str()) != 0) fail("rename", target_, errno);
    committed_ = true;
  }

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  int descriptor_ = -1;
  bool committed_ = false;
};

}  // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  ensureParent(target);
  TemporaryFile file(target);
  file.write(bytes);
  file.commit();
}

void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::ifstream input(source, std::ios::binary);
  if (!input) fail("open", source, errno);
  ensureParent(target);
  TemporaryFile file(target);
  char buffer[1 << 16];
  while (input) {
    input.read(buffer, sizeof buffer);
    file.write(std::string_view(buffer, static_cast<std::size_t>(input.gcount())));
  }
  if (input.bad()) fail("read", source, EIO);
  file.commit();
}

void replaceWithSymlink(const std::filesystem::path& link, const std::filesystem::path& destination) {
  ensureParent(link);
  // Named after the process and thread, so that concurrent writers never
  // share a temporary link.
  const std::filesystem::path temporary =
      link.parent_path() / ("." + link.filename().string() + ".link-" + std::to_string(::getpid()) + "-" +
                            std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  std::error_code error;
  std::filesystem::remove(temporary, error);
  std::filesystem::create_symlink(destination, temporary, error);
  if (error) fail("symlink", temporary, error.value());
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    const int cause = errno;
    std::filesystem::remove(temporary, error);
    fail("rename", link, cause);
  }
}

}  // namespace hub::detail
