#include "Kyr/home/FileContents.h"
#include "Kyr/home/KyrContract.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/PrivateFile.h"
#include "platform/json/Json.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace kyr {

KyrHome::Secrets KyrHome::provision(const KyrApp& by, std::optional<std::string> displayName,
                                    std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                                    platform::time::Timestamp now) const {
  return provision(StackIdentity(by), std::move(displayName), std::move(bundleIdentifier), std::move(owner), now);
}

KyrHome::Secrets KyrHome::provision(platform::time::Timestamp now) const {
  return provision(StackIdentity::stack(), std::nullopt, std::nullopt, std::nullopt, now);
}

KyrHome::Secrets KyrHome::provision(const StackIdentity& as, std::optional<std::string> displayName,
                                    std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                                    platform::time::Timestamp now) const {
  for (const auto& directory : privateDirectories()) PrivateFile::ensureDirectory(directory, 0700);

  if (!layout()) {
    // An existing layout.json that does not read is left as it is:
    // publishing never replaces a file.
    const KyrLayout record{.version = KyrContract::layoutVersion, .createdBy = as, .createdAt = now};
    PrivateFile::publishIfAbsent(platform::json::encode(record, encoder()), layoutFile(), 0600);
  }

  Secrets secrets;
  secrets.emplace(StackIdentity::stack(), ensureSecret(StackIdentity::stack()));
  for (const auto& app : KyrApp::allCases()) {
    if (as.app() == app) continue;
    registerLane(app, std::nullopt, std::nullopt, std::nullopt, as, now);
    secrets.emplace(app, ensureSecret(app));
  }
  if (const auto& app = as.app()) {
    registerLane(*app, std::move(displayName), std::move(bundleIdentifier), std::move(owner), as, now);
    secrets.emplace(*app, ensureSecret(*app));
  }
  refuseSharedSecrets();
  return secrets;
}

KyrLanes::Lane KyrHome::registerLane(const KyrApp& app, std::optional<std::string> displayName,
                                     std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                                     const StackIdentity& registeredBy, platform::time::Timestamp now) const {
  PrivateFile::ensureDirectory(appsDirectory(), 0700);
  PrivateFile::ensureDirectory(appDirectory(app), 0700);
  ensureSecret(app);
  if (owner && !owner->isLaneOwner(app)) throw KyrHomeError::invalidOwner(owner->rawValue(), app.rawValue());
  return KyrLanes::registerLane(*this, app, std::move(displayName), std::move(bundleIdentifier), std::move(owner),
                                registeredBy, now);
}

std::optional<KyrLayout> KyrHome::layout() const {
  const auto contents = readFileContents(layoutFile());
  if (!contents) return std::nullopt;
  try {
    return platform::json::decode<KyrLayout>(*contents, decoder());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

KyrLanes::Lane KyrHome::registerApp(const KyrApp& app, std::optional<std::string> displayName,
                                    std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                                    std::optional<StackIdentity> registeredBy, platform::time::Timestamp now) const {
  return registerLane(app, std::move(displayName), std::move(bundleIdentifier), std::move(owner),
                      registeredBy.value_or(StackIdentity(app)), now);
}

void KyrHome::setOwner(const KyrOwner& owner, const KyrApp& app) const { KyrLanes::setOwner(owner, app, *this); }

void KyrHome::unregister(const KyrApp& app) const {
  KyrLanes::remove(*this, app);
  const Path file = secretFile(app);
  if (!PrivateFile::exists(file)) return;
  std::error_code error;
  std::filesystem::remove(file, error);
  if (error) throw std::filesystem::filesystem_error("could not remove the secret", file, error);
}

std::vector<KyrApp> KyrHome::registeredApps() const {
  std::set<KyrApp> apps;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(secretsDirectory(), error), end; !error && entry != end;
       entry.increment(error)) {
    // Hidden temporary files and "kyr" are no app names.
    if (auto app = KyrApp::fromRawValue(entry->path().filename().string())) apps.insert(*app);
  }
  if (const auto file = KyrLanes::loadFile(*this)) {
    for (const auto& app : KyrLanes::byName(file->lanes).apps()) apps.insert(app);
  }
  return {apps.begin(), apps.end()};
}

std::optional<KyrLanes::Lane> KyrHome::lane(const KyrApp& app) const {
  const auto file = KyrLanes::loadFile(*this);
  if (!file) return std::nullopt;
  return KyrLanes::byName(file->lanes).lane(app);
}

}  // namespace kyr
