#include "Kyr/trust/KyrDeviceKey.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/Text.h"
#include "Kyr/trust/StackSecret.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/SecureRandom.h"

#include <algorithm>

namespace kyr {
namespace {

constexpr std::string_view fingerprintLabel = "nalo.key.fingerprint";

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

std::string KyrDeviceKey::description() const { return "KyrDeviceKey(" + fingerprint() + ")"; }

}  // namespace kyr
