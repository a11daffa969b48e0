#include "Kyr/supervisor/FileDigest.h"

#include "Kyr/home/PrivateFile.h"
#include "platform/crypto/Hex.h"
#include "platform/crypto/Sha256Stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace kyr {
namespace {

constexpr std::size_t kChunk = 1 << 20;

}  // namespace

std::string FileDigest::sha256(const std::filesystem::path& file) {
  std::string path = PrivateFile::path(file);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw PrivateFileError::io(path, std::string("open: ") + std::strerror(errno));
  try {
    std::string digest = sha256(fd, file);
    ::close(fd);
    return digest;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

std::string FileDigest::sha256(int fd, const std::filesystem::path& nameForErrors) {
  platform::crypto::Sha256Stream hash;
  std::vector<std::uint8_t> chunk(kChunk);
  for (;;) {
    ssize_t count = ::read(fd, chunk.data(), chunk.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      throw PrivateFileError::io(PrivateFile::path(nameForErrors), std::string("read: ") + std::strerror(errno));
    }
    if (count == 0) break;
    hash.update(std::span(chunk.data(), static_cast<std::size_t>(count)));
  }
  auto digest = hash.finish();
  return platform::crypto::hexEncode(digest);
}

}  // namespace kyr
