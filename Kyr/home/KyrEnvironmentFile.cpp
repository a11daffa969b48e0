#include "Kyr/home/KyrEnvironmentFile.h"

#include "Kyr/home/EnvFile.h"
#include "Kyr/home/FileLock.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/trust/ProviderKeyStore.h"

#include <string_view>

namespace kyr {
namespace {

constexpr std::string_view header = "# Written by a Dov app or the kyr command. Public values only.";

std::string joined(const std::vector<std::string>& keys) {
  std::string text;
  for (const auto& key : keys) {
    if (!text.empty()) text += ", ";
    text += key;
  }
  return text;
}

bool hasLineBreak(std::string_view value) {
  for (std::string_view lineBreak : {"\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    if (value.find(lineBreak) != std::string_view::npos) return true;
  }
  return false;
}

// Keys outside allowedKeys, sorted (the map is ordered).
std::vector<std::string> disallowed(const KyrEnvironmentFile::Entries& entries) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries) {
    if (!KyrEnvironmentFile::allowedKeys().contains(key)) keys.push_back(key);
  }
  return keys;
}

}  // namespace

KyrEnvironmentFile::WriteError::WriteError(Kind kind, std::vector<std::string> keys, const std::string& message)
    : std::runtime_error(message), kind_(kind), keys_(std::move(keys)) {}

KyrEnvironmentFile::WriteError KyrEnvironmentFile::WriteError::disallowedKeys(std::vector<std::string> keys) {
  std::string message = "kyr.env may not hold " + joined(keys) + ": SUPABASE_URL and SUPABASE_ANON_KEY only";
  return WriteError(Kind::disallowedKeys, std::move(keys), message);
}

KyrEnvironmentFile::WriteError KyrEnvironmentFile::WriteError::lineBreakInValue(std::vector<std::string> keys) {
  std::string message = "kyr.env holds one line per value: " + joined(keys) + " would span several lines";
  return WriteError(Kind::lineBreakInValue, std::move(keys), message);
}

const std::set<std::string>& KyrEnvironmentFile::allowedKeys() {
  static const std::set<std::string> keys{"SUPABASE_URL", "SUPABASE_ANON_KEY"};
  return keys;
}

const std::set<std::string>& KyrEnvironmentFile::deniedKeys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> denied = ProviderKeyStore::sharedKeyNames();
    denied.insert(std::string(KyrHome::environmentKey));
    return denied;
  }();
  return keys;
}

void KyrEnvironmentFile::write(const Entries& entries, const std::filesystem::path& file) {
  if (auto keys = disallowed(entries); !keys.empty()) throw WriteError::disallowedKeys(std::move(keys));
  std::vector<std::string> multiline;
  for (const auto& [key, value] : entries) {
    if (hasLineBreak(value)) multiline.push_back(key);
  }
  if (!multiline.empty()) throw WriteError::lineBreakInValue(std::move(multiline));

  std::string bytes(header);
  bytes += '\n';
  for (const auto& [key, value] : entries) bytes += key + "=" + value + "\n";
  std::filesystem::path target = PrivateFile::path(file);
  PrivateFile::ensureDirectory(target.parent_path(), 0700);
  PrivateFile::writeAtomically(bytes, target, 0600);
}

bool KyrEnvironmentFile::update(const KyrHome& home, const std::function<void(Entries&)>& body) {
  PrivateFile::ensureDirectory(home.kyrDirectory(), 0700);
  return PrivateFile::withExclusiveLock(home.kyrEnvLockFile(), [&] {
    Entries current;
    for (auto& [key, value] : EnvFile::read(home.kyrEnvFile())) {
      if (allowedKeys().contains(key) && !value.empty()) current.emplace(key, std::move(value));
    }
    Entries result = current;
    body(result);
    std::erase_if(result, [](const auto& entry) { return entry.second.empty(); });
    if (auto keys = disallowed(result); !keys.empty()) throw WriteError::disallowedKeys(std::move(keys));
    if (result == current) return false;
    if (!result.empty()) {
      write(result, home.kyrEnvFile());
    } else {
      std::filesystem::remove(PrivateFile::path(home.kyrEnvFile()));
    }
    return true;
  });
}

}  // namespace kyr
