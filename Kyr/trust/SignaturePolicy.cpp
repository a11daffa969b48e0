#include "Kyr/trust/SignaturePolicy.h"

#include "Kyr/home/PrivateFile.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/crypto/P256.h"
#include "platform/crypto/Sha256Stream.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <variant>
#include <vector>

#ifndef KYR_PROGRAM_SIGNER_KEY
#define KYR_PROGRAM_SIGNER_KEY ""
#endif

namespace kyr {
namespace {

// Signature files are tiny (a DER P-256 signature is at most 72 bytes); a
// larger one is refused without reading it all.
constexpr std::size_t largestSignatureFile = 256;

class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// SHA-256 of everything `fd` holds, read with pread from offset 0. Answers
// the error number of a failed read instead.
std::variant<platform::crypto::Digest256, int> digestOf(int fd) {
  platform::crypto::Sha256Stream stream;
  std::array<std::uint8_t, 64 * 1024> block{};
  off_t offset = 0;
  for (;;) {
    const ssize_t count = ::pread(fd, block.data(), block.size(), offset);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return stream.finish();
    stream.update({block.data(), static_cast<std::size_t>(count)});
    offset += count;
  }
}

// The bytes of the signature file, or its error number (a file larger than
// any signature reads as EFBIG).
std::variant<std::vector<std::uint8_t>, int> readSignatureFile(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return errno;
  std::vector<std::uint8_t> bytes(largestSignatureFile + 1);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > largestSignatureFile) return EFBIG;
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::string_view SignaturePolicy::teamID() noexcept { return KYR_PROGRAM_SIGNER_KEY; }

SignaturePolicy SignaturePolicy::standard() { return developerID(std::string(teamID())); }

SignaturePolicy SignaturePolicy::developerID(std::string teamID) { return SignaturePolicy(std::move(teamID)); }

SignaturePolicy SignaturePolicy::unchecked() { return SignaturePolicy(std::nullopt); }

std::optional<std::string> SignaturePolicy::requirement() const {
  if (!teamID_) return std::nullopt;
  return "signed with P-256 key \"" + *teamID_ + "\"";
}

void SignaturePolicy::check(const std::filesystem::path& program) const {
  if (isUnchecked()) return;
  const Descriptor file(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw SignatureError::unreadable(PrivateFile::path(program), errno);
  check(file.get(), program);
}

void SignaturePolicy::check(int programFd, const std::filesystem::path& program) const {
  if (isUnchecked()) return;
  const std::string path = PrivateFile::path(program);

  const auto digest = digestOf(programFd);
  if (const int* error = std::get_if<int>(&digest)) throw SignatureError::unreadable(path, *error);

  const auto keyBytes = StackSecret::hexBytes(*teamID_);
  const auto key = keyBytes && keyBytes->size() == std::tuple_size_v<platform::crypto::P256CompressedKey>
                       ? platform::crypto::P256PublicKey::fromEncoded(*keyBytes)
                       : std::nullopt;
  if (!key) throw SignatureError::unreadable(*requirement(), EINVAL);

  const auto signature = readSignatureFile(path + ".sig");
  if (const int* error = std::get_if<int>(&signature)) {
    if (*error == ENOENT) throw SignatureError::rejected(path, ENOENT);
    if (*error == EFBIG) throw SignatureError::rejected(path, EKEYREJECTED);
    throw SignatureError::unreadable(path, *error);
  }
  if (!key->isValidDerSignatureOfDigest(std::get<std::vector<std::uint8_t>>(signature),
                                        std::get<platform::crypto::Digest256>(digest))) {
    throw SignatureError::rejected(path, EKEYREJECTED);
  }
}

}  // namespace kyr
