// The device key: a 32-byte secret created once per stack home and kept in
// <home>/keys/device.key as 64 lower-case hex digits and a line feed (mode
// 0600, folder 0700).
//
// Other components derive values from it with HMAC-SHA256 under labels of
// their own: lane ids, the phone companion app's secret. Creation publishes
// the file with a hard link (PrivateFile::publishIfAbsent), so processes
// creating it at the same moment all end with the same key and only one
// reports that it created it; an existing key file is never overwritten.
// The key bytes never appear in a description. Immutable value; the file
// operations keep no state and may run from any thread or process.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

class KyrHome;

// A key file that cannot be read, or that does not hold a key. what() names
// the standardised path.
class KyrDeviceKeyError : public std::runtime_error {
 public:
  enum class Kind { notAKey, unreadable };

  static KyrDeviceKeyError notAKey(std::string path);
  static KyrDeviceKeyError unreadable(std::string path);

  Kind kind() const noexcept { return kind_; }
  const std::string& path() const noexcept { return path_; }

 private:
  KyrDeviceKeyError(Kind kind, std::string path, const std::string& description);

  Kind kind_;
  std::string path_;
};

class KyrDeviceKey {
 public:
  static constexpr std::size_t byteCount = 32;
  static constexpr std::string_view fileName = "device.key";

  // A key from exactly 32 bytes; nothing for any other length.
  static std::optional<KyrDeviceKey> fromBytes(std::span<const std::uint8_t> bytes);
  // A key from its hex form: trimmed of white space and line ends, then
  // exactly 64 hex digits of either case; nothing otherwise.
  static std::optional<KyrDeviceKey> fromHex(std::string_view text);
  // 32 bytes from the system's secure random source.
  static KyrDeviceKey random();

  // The key in `keyFile`, or nothing when no file is there. Throws
  // KyrDeviceKeyError unreadable (the file cannot be read, e.g. a folder) or
  // notAKey. The file's owner and mode are not checked.
  static std::optional<KyrDeviceKey> load(const std::filesystem::path& keyFile);
  static std::optional<KyrDeviceKey> load(const KyrHome& home);

  struct Loaded;
  // The key in `keyFile`, creating the file (and its folder, 0700) when
  // there is none. `created` is true only when this call created it. Throws
  // the errors of load and the PrivateFileError of the file operations.
  static Loaded loadOrCreate(const std::filesystem::path& keyFile);
  static Loaded loadOrCreate(const KyrHome& home);

  const std::array<std::uint8_t, byteCount>& bytes() const noexcept { return bytes_; }

  // 8 lower-case hex digits: the first 4 bytes of HMAC-SHA256 under the key
  // of "nalo.key.fingerprint".
  std::string fingerprint() const;

  // HMAC-SHA256 under the key of the label's UTF-8 bytes immediately
  // followed by `message` (no separator, no length prefix).
  std::array<std::uint8_t, 32> mac(std::string_view label, std::span<const std::uint8_t> message) const;

  // "KyrDeviceKey(<fingerprint>)".
  std::string description() const;

  friend bool operator==(const KyrDeviceKey&, const KyrDeviceKey&) = default;

 private:
  explicit KyrDeviceKey(const std::array<std::uint8_t, byteCount>& bytes) : bytes_(bytes) {}

  std::array<std::uint8_t, byteCount> bytes_;
};

struct KyrDeviceKey::Loaded {
  KyrDeviceKey key;
  bool created;
};

}  // namespace kyr
