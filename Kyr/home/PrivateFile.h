// The file rules of the stack home: private directories and files, whole
// replacement by rename, create-once publication by link, change stamps.
//
// Every state file of the stack is written through these operations, so a
// second process never sees a half-written file, never replaces a file that
// must be created only once, and never accepts a file that another user owns
// or that group or others may open. "Private" means: owned by the effective
// user, and none of the group/other bits (0o077) set.
//
// PrivateFile holds no state. Any number of threads and processes may call it
// on the same files at once: atomicity comes from the file system (rename
// replaces atomically, link creates only once, O_EXCL keeps temporary files
// apart). Modes are set exactly with chmod/fchmod, whatever the umask. After
// a rename or link the target's directory is synced, so a file already handed
// to a reader survives a power loss as it was read.
#pragma once

#include "Kyr/home/PrivateFileError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kyr {

// What lstat says about a path (a symbolic link is neither a directory nor a
// regular file).
struct OwnerAndMode {
  std::uint32_t uid = 0;
  std::uint16_t mode = 0;  // mode & 0o7777
  bool isDirectory = false;
  bool isRegularFile = false;
  friend bool operator==(const OwnerAndMode&, const OwnerAndMode&) = default;
};

// A cheap change stamp of a file, taken with stat (links followed): a reader
// holds it to notice that the file was replaced or changed without reading it.
struct FileIdentity {
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;  // seconds * 1e9 + nanoseconds
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct PrivateFile {
  PrivateFile() = delete;

  // The standardised form of `path`: dot and dot-dot segments resolved, one
  // trailing "/" removed when longer than one character. Every error carries
  // a path in this form.
  static std::string path(const std::filesystem::path& path);

  // Owner and mode of `path` itself, or nothing when lstat fails.
  static std::optional<OwnerAndMode> ownerAndMode(const std::filesystem::path& path);

  // True when lstat succeeds (a dangling symbolic link exists).
  static bool exists(const std::filesystem::path& path);

  // Succeeds when `path` exists, is owned by the effective user and has no
  // group/other bit. Throws io "missing", notOwned or tooOpen. The file type
  // is not checked.
  static void verifyPrivate(const std::filesystem::path& path);

  // Makes `directory` (and missing parents, with the same mode) exist with
  // exactly `mode`. An existing directory of ours is narrowed to `mode` when
  // it has rwx bits that `mode` lacks, never widened; an existing parent is
  // used as it is. Throws notADirectory (a symbolic link counts as one),
  // notOwned, or io ("mkdir: …", "chmod: …").
  static void ensureDirectory(const std::filesystem::path& directory, std::uint16_t mode);

  // Replaces `target` whole with `bytes` and `mode`: readers see the old or
  // the new content, never a part. The target's directory must exist. Throws
  // io ("open: …", "write: …", "fsync: …" naming the temporary file,
  // "rename: …" naming the target); a failure leaves the target unchanged
  // and no temporary file behind.
  static void writeAtomically(std::string_view bytes, const std::filesystem::path& target,
                              std::uint16_t mode);

  // Replaces `target` whole with the content of `source` (links followed),
  // streamed rather than held in memory, as writeAtomically does. Throws io
  // "open: …" naming the source when it cannot be opened, "read: …" (naming
  // the temporary file, the source in the message) when reading fails, and
  // as writeAtomically.
  static void copyAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                             std::uint16_t mode);

  // Creates `target` with `bytes` and `mode` only when no file of that name
  // exists, atomically with respect to every other process. Returns true when
  // this call created it, false when something was already there (left
  // untouched). Throws as writeAtomically, with "link: …" for the final step.
  static bool publishIfAbsent(std::string_view bytes, const std::filesystem::path& target,
                              std::uint16_t mode);

  // The change stamp of `path`, or nothing when stat fails.
  static std::optional<FileIdentity> identity(const std::filesystem::path& path);

  // Runs `body` while holding the exclusive lock of `lockFile` (FileLock) and
  // returns its result; the lock is released whether the body returns or
  // throws. Failing to open or lock throws before the body runs.
  template <typename Body>
  static decltype(auto) withExclusiveLock(const std::filesystem::path& lockFile, Body&& body);
};

}  // namespace kyr

#include "Kyr/home/FileLock.h"

template <typename Body>
decltype(auto) kyr::PrivateFile::withExclusiveLock(const std::filesystem::path& lockFile, Body&& body) {
  FileLock lock(lockFile);
  lock.lock();
  return std::forward<Body>(body)();
}
