#include "Kyr/trust/KyrDeviceKey.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/Text.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/SecureRandom.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyr {
namespace {

constexpr std::string_view fingerprintLabel = "nalo.key.fingerprint";
constexpr std::string_view keptPrefix = "device-";
constexpr std::string_view keptSuffix = ".key";

std::filesystem::path keptFileFor(const std::filesystem::path& keyFile, const KyrDeviceKey& key) {
  return std::filesystem::path(PrivateFile::path(keyFile)).parent_path() /
         (std::string(keptPrefix) + key.fingerprint() + std::string(keptSuffix));
}

// Renames `from` to `to` only when nothing is at `to`: a kept key or the key
// file is never replaced by a move.
void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    throw PrivateFileError::io(PrivateFile::path(to), std::string("rename: ") + std::strerror(errno));
  }
}

// The key in `file`, or nothing when it is missing or holds no key.
std::optional<KyrDeviceKey> loadIgnoringErrors(const std::filesystem::path& file) {
  try {
    return KyrDeviceKey::load(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

KyrDeviceKeyError::KyrDeviceKeyError(Kind kind, std::string path, const std::string& description)
    : std::runtime_error(description), kind_(kind), path_(std::move(path)) {}

KyrDeviceKeyError KyrDeviceKeyError::notAKey(std::string path) {
  const std::string description = path + " is not a device key (expected 64 hex digits)";
  return KyrDeviceKeyError(Kind::notAKey, std::move(path), description);
}

KyrDeviceKeyError KyrDeviceKeyError::unreadable(std::string path) {
  const std::string description = "could not read the key at " + path;
  return KyrDeviceKeyError(Kind::unreadable, std::move(path), description);
}

std::optional<KyrDeviceKey> KyrDeviceKey::fromBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != byteCount) return std::nullopt;
  std::array<std::uint8_t, byteCount> key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return KyrDeviceKey(key);
}

std::optional<KyrDeviceKey> KyrDeviceKey::fromHex(std::string_view text) {
  const std::string_view digits = text::trimmingWhitespaceAndNewlines(text);
  if (digits.size() != byteCount * 2) return std::nullopt;
  const auto bytes = StackSecret::hexBytes(digits);
  if (!bytes) return std::nullopt;
  return fromBytes(*bytes);
}

KyrDeviceKey KyrDeviceKey::random() { return *fromBytes(platform::crypto::secureRandomBytes(byteCount)); }

std::optional<KyrDeviceKey> KyrDeviceKey::load(const std::filesystem::path& keyFile) {
  const std::string path = PrivateFile::path(keyFile);
  if (!PrivateFile::exists(path)) return std::nullopt;
  const auto content = readFileContents(path);
  if (!content) throw KyrDeviceKeyError::unreadable(path);
  PrivateFile::verifyPrivate(path);
  // Invalid UTF-8 can never be hex digits, so no repair is needed before
  // the check.
  auto key = fromHex(*content);
  if (!key) throw KyrDeviceKeyError::notAKey(path);
  return key;
}

std::optional<KyrDeviceKey> KyrDeviceKey::load(const KyrHome& home) { return load(home.deviceKeyFile()); }

KyrDeviceKey::Loaded KyrDeviceKey::loadOrCreate(const std::filesystem::path& keyFile) {
  if (auto existing = load(keyFile)) return {*existing, false};
  const std::string path = PrivateFile::path(keyFile);
  PrivateFile::ensureDirectory(std::filesystem::path(path).parent_path(), 0700);
  const KyrDeviceKey fresh = random();
  if (PrivateFile::publishIfAbsent(StackSecret::hex(fresh.bytes_) + "\n", path, 0600)) return {fresh, true};
  if (auto winner = load(path)) return {*winner, false};
  throw KyrDeviceKeyError::unreadable(path);
}

KyrDeviceKey::Loaded KyrDeviceKey::loadOrCreate(const KyrHome& home) { return loadOrCreate(home.deviceKeyFile()); }

std::string KyrDeviceKey::fingerprint() const {
  const auto code = platform::crypto::hmacSha256(bytes_, platform::crypto::bytesOf(fingerprintLabel));
  return StackSecret::hex(std::span(code).first(4));
}

std::array<std::uint8_t, 32> KyrDeviceKey::mac(std::string_view label, std::span<const std::uint8_t> message) const {
  return platform::crypto::hmacSha256(bytes_, {platform::crypto::bytesOf(label), message});
}

std::vector<KyrDeviceKey::KeptKey> KyrDeviceKey::kept(const KyrHome& home) { return kept(home.deviceKeyFile()); }

std::vector<KyrDeviceKey::KeptKey> KyrDeviceKey::kept(const std::filesystem::path& keyFile) {
  struct Dated {
    KeptKey kept;
    std::optional<std::int64_t> modifiedNanoseconds;  // nothing: the distant past
  };
  std::vector<Dated> found;
  std::error_code error;
  const auto folder = std::filesystem::path(PrivateFile::path(keyFile)).parent_path();
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(keptPrefix) || !name.ends_with(keptSuffix)) continue;
    const auto key = loadIgnoringErrors(it->path());
    if (!key) continue;
    const auto identity = PrivateFile::identity(it->path());
    found.push_back({{*key, it->path()}, identity ? std::optional(identity->modifiedNanoseconds) : std::nullopt});
  }
  std::stable_sort(found.begin(), found.end(), [](const Dated& a, const Dated& b) {
    return a.modifiedNanoseconds.value_or(INT64_MIN) > b.modifiedNanoseconds.value_or(INT64_MIN);
  });
  std::vector<KeptKey> keys;
  for (auto& dated : found) keys.push_back(std::move(dated.kept));
  return keys;
}

std::optional<std::filesystem::path> KyrDeviceKey::keepCurrent(const std::filesystem::path& keyFile) {
  const auto current = load(keyFile);
  if (!current) return std::nullopt;
  const auto keptFile = keptFileFor(keyFile, *current);
  const std::string path = PrivateFile::path(keyFile);
  if (loadIgnoringErrors(keptFile) == current) {
    if (::unlink(path.c_str()) != 0) throw PrivateFileError::io(path, std::string("unlink: ") + std::strerror(errno));
  } else {
    moveWithoutReplacing(path, keptFile);
  }
  return keptFile;
}

KyrDeviceKey::Regenerated KyrDeviceKey::regenerate(const std::filesystem::path& keyFile) {
  auto keptFile = keepCurrent(keyFile);
  return {loadOrCreate(keyFile).key, std::move(keptFile)};
}

KyrDeviceKey KyrDeviceKey::use(const std::filesystem::path& keptFile, const std::filesystem::path& keyFile) {
  const auto kept = load(keptFile);
  if (!kept) throw KyrDeviceKeyError::unreadable(PrivateFile::path(keptFile));
  if (load(keyFile) == kept) return *kept;
  keepCurrent(keyFile);
  moveWithoutReplacing(PrivateFile::path(keptFile), PrivateFile::path(keyFile));
  return *kept;
}

std::string KyrDeviceKey::KeptKey::id() const { return PrivateFile::path(file); }

std::array<std::uint8_t, 32> KyrDeviceKey::derive(std::string_view label) const { return mac(label, {}); }

KyrDeviceKey::KeyStream KyrDeviceKey::stream(std::string_view label) const { return KeyStream(bytes_, label); }

std::uint8_t KyrDeviceKey::KeyStream::nextByte() {
  if (offset_ == block_.size()) {
    const std::uint8_t counter[] = {static_cast<std::uint8_t>(counter_ >> 24), static_cast<std::uint8_t>(counter_ >> 16),
                                    static_cast<std::uint8_t>(counter_ >> 8), static_cast<std::uint8_t>(counter_)};
    block_ = platform::crypto::hmacSha256(key_, {counter, label_});
    ++counter_;  // wraps at 2^32
    offset_ = 0;
  }
  return block_[offset_++];
}

std::uint64_t KyrDeviceKey::KeyStream::nextUInt64() {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | nextByte();
  return value;
}

std::string KyrDeviceKey::description() const { return "KyrDeviceKey(" + fingerprint() + ")"; }

}  // namespace kyr
