// The stored API keys of the hosted model vendors.
//
// The keys live in one private JSON file of the stack home,
// <home>/keys/providers.json (mode 0600 in a 0700 folder), shared by both
// services and the apps; a key the file does not hold (or holds empty) is
// taken from the environment variable of the same name. A file that is not
// private to the user (another owner, any group/other bit) is never read:
// readers treat it as holding no keys, writers and checked reads refuse it.
//
// Readers take no file lock and rely on writers replacing the file whole.
// They keep the last decoded contents and decode again only when the file's
// inode, size or modification time changes, so a lookup costs one stat.
// Writers, in every process, serialise on the advisory lock of
// <home>/keys/.providers.lock and rewrite the file only when the map
// changed. A file that exists but does not decode is never overwritten: the
// write is refused, so no stored key is silently dropped.
//
// Thread safety: one store may be used by all threads of a process. Its mutex
// guards only the cache and is never held while the file lock is held.
// Key values are secrets: nothing here logs or prints them.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/trust/ProviderKeyRecord.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kyr {

class ProviderKeyStoreError : public std::runtime_error {
 public:
  enum class Kind {
    malformed,  // the key file exists but does not decode
    noKeyFile,  // a write to a store without a key file (no stack home)
  };

  // "<path> doesn't decode; both servers read it as no keys"
  static ProviderKeyStoreError malformed(std::string path);
  // "no stack home to store provider keys in (KYR_HOME is not set)"
  static ProviderKeyStoreError noKeyFile();

  Kind kind() const noexcept { return kind_; }
  // The key file's path (malformed); empty otherwise.
  const std::string& path() const noexcept { return path_; }

 private:
  ProviderKeyStoreError(Kind kind, std::string path, const std::string& description)
      : std::runtime_error(description), kind_(kind), path_(std::move(path)) {}

  Kind kind_;
  std::string path_;
};

class ProviderKeyStore {
 public:
  using Environment = std::map<std::string, std::string>;
  using EnvironmentSource = std::function<Environment()>;
  using Records = std::map<std::string, ProviderKeyRecord>;

  // The outcome of adopting one key.
  enum class Adoption { set, alreadySet, keptAccount };

  static constexpr std::string_view mistralAPIKey = "MISTRAL_API_KEY";
  static constexpr std::string_view tinkerAPIKey = "TINKER_API_KEY";

  // The environment-variable names under which the vendors' API keys are
  // shared: MISTRAL_API_KEY and TINKER_API_KEY. No environment file is ever
  // applied for them; only they are adopted from environment files.
  static const std::set<std::string>& sharedKeyNames();

  // The store of `home` (keys/providers.json, locked by keys/.providers.lock),
  // or, without a home, a store that reads the environment only.
  // `environment` is asked at every lookup, so later changes are seen.
  explicit ProviderKeyStore(const std::optional<KyrHome>& home,
                            EnvironmentSource environment = &KyrHome::processEnvironment);
  // A store of `file`; without `lockFile`, ".providers.lock" beside it.
  ProviderKeyStore(std::optional<std::filesystem::path> file, std::optional<std::filesystem::path> lockFile,
                   EnvironmentSource environment = &KyrHome::processEnvironment);

  ProviderKeyStore(const ProviderKeyStore&) = delete;
  ProviderKeyStore& operator=(const ProviderKeyStore&) = delete;

  // The store of the home named by KYR_HOME in the process environment (none
  // when unset, blank or not absolute; that is not reported), falling back to
  // the live process environment. Made once, on first use, from any thread.
  static ProviderKeyStore& process();

  const std::optional<std::filesystem::path>& file() const noexcept { return file_; }
  bool isFileBacked() const noexcept { return file_.has_value(); }

  // The file's key for `name` when non-empty, else the environment
  // variable's when non-empty, else nothing. Never fails.
  std::optional<std::string> value(std::string_view name) const;
  // The file's record for `name` (no environment fallback). Never fails.
  std::optional<ProviderKeyRecord> record(std::string_view name) const;
  // Every record of the file; empty for an absent, unreadable, empty,
  // undecodable or non-private file. Never fails.
  Records records() const;

  // The file's records for reporting, with its problems raised: the
  // PrivateFileError of a file that is not private, or malformed. An absent,
  // unreadable or empty file gives no records.
  Records checkedRecords() const;

  // Sets `name`'s record; an identical record leaves the file untouched. The
  // time is kept in whole seconds, as the file holds it.
  void write(std::string_view name, std::string value, ProviderKeyRecord::Source source,
             const StackIdentity& writtenBy, platform::time::Timestamp now);
  // Deletes `name`'s record; an absent name leaves the file untouched.
  void remove(std::string_view name);
  // Read-modify-write under the file lock: `change` edits a copy of the
  // file's map, which is written (atomically, 0600) only when it changed.
  // Throws ProviderKeyStoreError noKeyFile without a key file, malformed for
  // an existing file that does not decode (left as it is), the
  // PrivateFileError of a non-private file, of the folder, the lock or the
  // write, and the JSON EncodeError; after a failure the file holds its old
  // contents.
  void update(const std::function<void(Records&)>& change);

  // Stores the shared keys among `offered` (non-empty values only) for which
  // the file has no non-empty account key and not the same value, as typed
  // keys written by `writtenBy` at `now`; reports the outcome per key
  // considered. Without a key file, or with nothing to consider, nothing is
  // written (no lock file either) and the result is empty. Throws as update.
  std::map<std::string, Adoption> adopt(const Environment& offered, const StackIdentity& writtenBy,
                                        platform::time::Timestamp now);

  // The shared keys (sharedKeyNames) with non-empty values that the
  // environment file `envFile` assigns; empty when it cannot be read.
  static Environment sharedKeys(const std::filesystem::path& envFile);

 private:
  // Reads the file for a writer: absent or empty gives no records; one that
  // is not private, cannot be read or does not decode is refused.
  Records readForUpdate() const;

  std::optional<std::filesystem::path> file_;
  std::optional<std::filesystem::path> lockFile_;
  EnvironmentSource environment_;

  mutable std::mutex cacheMutex_;
  mutable std::optional<FileIdentity> cachedIdentity_;
  mutable Records cachedRecords_;
};

}  // namespace kyr
