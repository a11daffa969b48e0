#include "Kyr/home/FileContents.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/Text.h"
#include "Kyr/records/KyrTamber.h"
#include "Kyr/trust/StackSecret.h"

#include <algorithm>

namespace kyr {

std::optional<std::string> KyrHome::readSecret(const StackIdentity& identity) const {
  if (identity.app() == KyrTamber::app()) return KyrTamber::secret(*this);
  const Path file = secretFile(identity);
  if (!PrivateFile::exists(file)) return std::nullopt;
  PrivateFile::verifyPrivate(file);
  const auto contents = readFileContents(file);
  if (!contents) return std::nullopt;  // it vanished meanwhile
  const std::string_view digits = text::trimmingWhitespaceAndNewlines(*contents);
  if (!StackSecret::isWellFormedSecret(digits)) throw KyrHomeError::malformedSecret(identity);
  std::string secret(digits);
  std::transform(secret.begin(), secret.end(), secret.begin(),
                 [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
  return secret;
}

std::string KyrHome::ensureSecret(const StackIdentity& identity) const {
  PrivateFile::ensureDirectory(root_, 0700);
  PrivateFile::ensureDirectory(secretsDirectory(), 0700);
  if (auto secret = readSecret(identity)) return *secret;
  if (identity.app() == KyrTamber::app()) {
    return KyrTamber::secret(KyrDeviceKey::loadOrCreate(deviceKeyFile()).key);
  }
  // Whoever links first wins; everyone then reads the winner's file.
  PrivateFile::publishIfAbsent(StackSecret::randomHex(32), secretFile(identity), 0600);
  if (auto secret = readSecret(identity)) return *secret;
  throw KyrHomeError::missingSecret(identity);
}

void KyrHome::refuseSharedSecrets() const {
  std::vector<StackIdentity> identities;
  for (const auto& app : registeredApps()) identities.emplace_back(app);
  identities.push_back(StackIdentity::stack());

  std::map<std::string, std::vector<StackIdentity>> holders;
  for (const auto& identity : identities) {
    if (auto secret = readSecret(identity)) holders[*secret].push_back(identity);
  }
  for (auto& [secret, group] : holders) {
    if (group.size() > 1) {
      std::sort(group.begin(), group.end());
      throw KyrHomeError::duplicateSecret(group);
    }
  }
}

}  // namespace kyr
