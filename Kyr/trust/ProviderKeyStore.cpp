#include "Kyr/trust/ProviderKeyStore.h"

#include "Kyr/home/EnvFile.h"
#include "Kyr/home/FileContents.h"
#include "Kyr/home/FileLock.h"
#include "platform/json/Json.h"

namespace kyr {
namespace {

constexpr std::uint16_t privateDirectoryMode = 0700;
constexpr std::uint16_t privateFileMode = 0600;

bool isPrivate(const std::filesystem::path& file) {
  try {
    PrivateFile::verifyPrivate(file);
    return true;
  } catch (const PrivateFileError&) {
    return false;
  }
}

// The records `contents` holds; nothing when they do not decode.
std::optional<ProviderKeyStore::Records> decodeRecords(const std::string& contents) {
  try {
    return platform::json::decode<ProviderKeyStore::Records>(contents, KyrHome::decoder());
  } catch (const platform::json::DecodeError&) {
    return std::nullopt;
  }
}

// The file's records, leniently: anything wrong reads as no keys.
ProviderKeyStore::Records readLeniently(const std::filesystem::path& file) {
  if (!isPrivate(file)) return {};
  const auto contents = readFileContents(PrivateFile::path(file));
  if (!contents || contents->empty()) return {};
  return decodeRecords(*contents).value_or(ProviderKeyStore::Records{});
}

}  // namespace

ProviderKeyStoreError ProviderKeyStoreError::malformed(std::string path) {
  const std::string description = path + " doesn't decode; both servers read it as no keys";
  return ProviderKeyStoreError(Kind::malformed, std::move(path), description);
}

ProviderKeyStoreError ProviderKeyStoreError::noKeyFile() {
  return ProviderKeyStoreError(Kind::noKeyFile, "", "no stack home to store provider keys in (KYR_HOME is not set)");
}

const std::set<std::string>& ProviderKeyStore::sharedKeyNames() {
  static const std::set<std::string> names{std::string(mistralAPIKey), std::string(tinkerAPIKey)};
  return names;
}

ProviderKeyStore::ProviderKeyStore(const std::optional<KyrHome>& home, EnvironmentSource environment)
    : ProviderKeyStore(home ? std::optional(home->providersFile()) : std::nullopt,
                       home ? std::optional(home->providersLockFile()) : std::nullopt, std::move(environment)) {}

ProviderKeyStore::ProviderKeyStore(std::optional<std::filesystem::path> file,
                                   std::optional<std::filesystem::path> lockFile, EnvironmentSource environment)
    : file_(std::move(file)), lockFile_(std::move(lockFile)), environment_(std::move(environment)) {
  if (file_ && !lockFile_) lockFile_ = file_->parent_path() / ".providers.lock";
}

ProviderKeyStore& ProviderKeyStore::process() {
  static ProviderKeyStore store([]() -> std::optional<KyrHome> {
    try {
      return KyrHome::fromEnvironment(KyrHome::processEnvironment());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }());
  return store;
}

std::optional<std::string> ProviderKeyStore::value(std::string_view name) const {
  if (auto stored = record(name); stored && !stored->value.empty()) return std::move(stored->value);
  const auto environment = environment_();
  const auto found = environment.find(std::string(name));
  if (found != environment.end() && !found->second.empty()) return found->second;
  return std::nullopt;
}

std::optional<ProviderKeyRecord> ProviderKeyStore::record(std::string_view name) const {
  auto all = records();
  const auto found = all.find(std::string(name));
  if (found == all.end()) return std::nullopt;
  return std::move(found->second);
}

ProviderKeyStore::Records ProviderKeyStore::records() const {
  if (!file_) return {};
  const auto identity = PrivateFile::identity(*file_);
  const std::lock_guard lock(cacheMutex_);
  if (!identity) {
    cachedIdentity_.reset();
    cachedRecords_.clear();
    return {};
  }
  // A mode or owner change does not change the identity, so privacy is
  // checked on every read, not only when decoding.
  if (!isPrivate(*file_)) return {};
  if (cachedIdentity_ != identity) {
    cachedIdentity_ = identity;
    cachedRecords_ = readLeniently(*file_);
  }
  return cachedRecords_;
}

ProviderKeyStore::Records ProviderKeyStore::checkedRecords() const {
  if (!file_ || !PrivateFile::exists(*file_)) return {};
  PrivateFile::verifyPrivate(*file_);
  const auto contents = readFileContents(PrivateFile::path(*file_));
  if (!contents || contents->empty()) return {};
  auto decoded = decodeRecords(*contents);
  if (!decoded) throw ProviderKeyStoreError::malformed(PrivateFile::path(*file_));
  return std::move(*decoded);
}

ProviderKeyStore::Records ProviderKeyStore::readForUpdate() const {
  if (!PrivateFile::exists(*file_)) return {};
  PrivateFile::verifyPrivate(*file_);
  const auto contents = readFileContents(PrivateFile::path(*file_));
  if (contents && contents->empty()) return {};
  auto decoded = contents ? decodeRecords(*contents) : std::nullopt;
  if (!decoded) throw ProviderKeyStoreError::malformed(PrivateFile::path(*file_));
  return std::move(*decoded);
}

void ProviderKeyStore::update(const std::function<void(Records&)>& change) {
  if (!file_ || !lockFile_) throw ProviderKeyStoreError::noKeyFile();
  PrivateFile::ensureDirectory(file_->parent_path(), privateDirectoryMode);
  {
    FileLock lock(*lockFile_);
    lock.lock();
    const Records current = readForUpdate();
    Records changed = current;
    change(changed);
    if (changed != current) {
      PrivateFile::writeAtomically(platform::json::encode(changed, KyrHome::encoder()), *file_, privateFileMode);
    }
  }
  const std::lock_guard lock(cacheMutex_);
  cachedIdentity_.reset();
}

void ProviderKeyStore::write(std::string_view name, std::string value, ProviderKeyRecord::Source source,
                             const StackIdentity& writtenBy, platform::time::Timestamp now) {
  ProviderKeyRecord record{std::move(value), source, writtenBy, platform::time::wholeSeconds(now)};
  update([&](Records& records) { records.insert_or_assign(std::string(name), std::move(record)); });
}

void ProviderKeyStore::remove(std::string_view name) {
  update([&](Records& records) { records.erase(std::string(name)); });
}

std::map<std::string, ProviderKeyStore::Adoption> ProviderKeyStore::adopt(const Environment& offered,
                                                                          const StackIdentity& writtenBy,
                                                                          platform::time::Timestamp now) {
  if (!file_) return {};
  Environment kept;
  for (const auto& [name, value] : offered) {
    if (sharedKeyNames().contains(name) && !value.empty()) kept.emplace(name, value);
  }
  if (kept.empty()) return {};

  std::map<std::string, Adoption> outcomes;
  update([&](Records& records) {
    outcomes.clear();
    for (const auto& [name, value] : kept) {
      const auto existing = records.find(name);
      if (existing != records.end() && existing->second.source == ProviderKeyRecord::Source::account &&
          !existing->second.value.empty()) {
        outcomes[name] = Adoption::keptAccount;
      } else if (existing != records.end() && existing->second.value == value) {
        outcomes[name] = Adoption::alreadySet;
      } else {
        records.insert_or_assign(
            name, ProviderKeyRecord{value, ProviderKeyRecord::Source::typed, writtenBy, platform::time::wholeSeconds(now)});
        outcomes[name] = Adoption::set;
      }
    }
  });
  return outcomes;
}

ProviderKeyStore::Environment ProviderKeyStore::sharedKeys(const std::filesystem::path& envFile) {
  Environment shared;
  for (auto& [name, value] : EnvFile::read(envFile)) {
    if (sharedKeyNames().contains(name) && !value.empty()) shared.emplace(name, std::move(value));
  }
  return shared;
}

}  // namespace kyr
