// The device key: a 32-byte secret created once per stack home and kept in
// <home>/keys/device.key as 64 lower-case hex digits and a line feed (mode
// 0600, folder 0700).
//
// Other components derive values from it with HMAC-SHA256 under labels of
// their own: lane ids, the phone companion app's secret. Creation publishes
// the file with a hard link (PrivateFile::publishIfAbsent), so processes
// creating it at the same moment all end with the same key and only one
// reports that it created it; an existing key file is never overwritten.
// The key bytes never appear in a description. A key file is read only when
// it is private to the user (owned by the effective user, no group/other
// bit). When the key is replaced, the former one is kept beside it as
// device-<fingerprint>.key, in the same form.
//
// Immutable value; the file operations keep no state, take no locks and may
// run from any thread or process. keepCurrent, regenerate and use are not
// atomic as a whole: callers that may race serialise them.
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
  // KyrDeviceKeyError unreadable (the file cannot be read, e.g. a folder),
  // the PrivateFileError of a file that is not private to the user, or
  // KyrDeviceKeyError notAKey.
  static std::optional<KyrDeviceKey> load(const std::filesystem::path& keyFile);
  static std::optional<KyrDeviceKey> load(const KyrHome& home);

  struct Loaded;
  // The key in `keyFile`, creating the file (and its folder, 0700) when
  // there is none. `created` is true only when this call created it. Throws
  // the errors of load and the PrivateFileError of the file operations.
  static Loaded loadOrCreate(const std::filesystem::path& keyFile);
  static Loaded loadOrCreate(const KyrHome& home);

  struct KeptKey;
  // The kept keys beside the home's key file (or beside `keyFile`), newest
  // first by modification time (ties keep the folder's order). Files that
  // do not load as keys are skipped; never fails.
  static std::vector<KeptKey> kept(const KyrHome& home);
  static std::vector<KeptKey> kept(const std::filesystem::path& keyFile);

  // Moves the current key aside to device-<fingerprint>.key beside it (or
  // deletes it when that file already holds the same key) and returns the
  // kept file, or nothing when there is no current key. Throws the errors of
  // load and PrivateFileError io ("rename: …", "unlink: …"); a kept file of
  // that name holding something else is never replaced.
  static std::optional<std::filesystem::path> keepCurrent(const std::filesystem::path& keyFile);

  struct Regenerated;
  // keepCurrent, then a fresh key: the new key and the kept file.
  static Regenerated regenerate(const std::filesystem::path& keyFile);

  // Makes the key kept in `keptFile` the current one (keeping the current
  // key aside first) and returns it; nothing changes when it already is.
  // Throws the errors of load (unreadable when `keptFile` is missing) and of
  // the moves.
  static KyrDeviceKey use(const std::filesystem::path& keptFile, const std::filesystem::path& keyFile);

  const std::array<std::uint8_t, byteCount>& bytes() const noexcept { return bytes_; }

  // 8 lower-case hex digits: the first 4 bytes of HMAC-SHA256 under the key
  // of "nalo.key.fingerprint".
  std::string fingerprint() const;

  // HMAC-SHA256 under the key of the label's UTF-8 bytes immediately
  // followed by `message` (no separator, no length prefix).
  std::array<std::uint8_t, 32> mac(std::string_view label, std::span<const std::uint8_t> message) const;

  // mac(label, no message): a 32-byte key derived for `label`.
  std::array<std::uint8_t, 32> derive(std::string_view label) const;

  class KeyStream;
  // The deterministic byte stream of `label` (see KeyStream).
  KeyStream stream(std::string_view label) const;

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

struct KyrDeviceKey::Regenerated {
  KyrDeviceKey key;
  std::optional<std::filesystem::path> kept;
};

// A former key kept beside the current one.
struct KyrDeviceKey::KeptKey {
  KyrDeviceKey key;
  std::filesystem::path file;

  std::string fingerprint() const { return key.fingerprint(); }
  // The file's standardised path: the entry's identity in lists.
  std::string id() const;
  friend bool operator==(const KeptKey&, const KeptKey&) = default;
};

// Bytes derived from the key for one label, the same on every run and every
// machine holding the key: block n is HMAC-SHA256 under the key of n (4
// bytes, big-endian) followed by the label, and the stream is blocks 0, 1, 2
// ... end to end. A value mutated by its one reader; not shared between
// threads.
class KyrDeviceKey::KeyStream {
 public:
  std::uint8_t nextByte();
  // The next 8 bytes, the first read as the most significant.
  std::uint64_t nextUInt64();

 private:
  friend class KyrDeviceKey;
  KeyStream(const std::array<std::uint8_t, byteCount>& key, std::string_view label)
      : key_(key), label_(label.begin(), label.end()) {}

  std::array<std::uint8_t, byteCount> key_;
  std::vector<std::uint8_t> label_;
  std::uint32_t counter_ = 0;
  std::array<std::uint8_t, 32> block_{};
  std::size_t offset_ = block_.size();  // no block computed yet
};

}  // namespace kyr
