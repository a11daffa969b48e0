#include "Kyr/trust/StackKeyring.h"

#include "Kyr/records/KyrTamber.h"
#include "Kyr/trust/StackSecret.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

namespace kyr {
namespace {

// The entry names of `directory`, sorted; none when it cannot be listed.
std::vector<std::string> entryNames(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Removes every group of identities sharing a secret from `secrets`, one
// issue per group.
void refuseSharedSecrets(StackKeyring::Secrets& secrets, std::vector<StackKeyring::Issue>& issues) {
  std::map<std::string, std::vector<StackIdentity>> holders;
  for (const auto& [identity, secret] : secrets) holders[secret].push_back(identity);  // sorted by raw value
  for (const auto& [secret, identities] : holders) {
    if (identities.size() < 2) continue;
    std::string names;
    for (const auto& identity : identities) {
      if (!names.empty()) names += ", ";
      names += identity.rawValue();
      secrets.erase(identity);
    }
    issues.push_back({std::nullopt, names + " share one secret; none of them is accepted"});
  }
}

}  // namespace

std::string StackKeyring::Issue::description() const {
  return identity ? identity->rawValue() + ": " + reason : reason;
}

StackKeyring::StackKeyring(KyrHome home, double minimumReloadInterval, double maximumAge, Clock now)
    : home_(std::move(home)),
      minimumReloadInterval_(minimumReloadInterval),
      maximumAge_(maximumAge),
      now_(std::move(now)),
      secrets_(std::make_shared<const Secrets>()) {
  reload();
}

StackKeyring::StackKeyring(Secrets secrets)
    : minimumReloadInterval_(std::numeric_limits<double>::infinity()),
      maximumAge_(std::numeric_limits<double>::infinity()),
      now_([] { return std::chrono::system_clock::now(); }),
      secrets_(std::make_shared<const Secrets>(std::move(secrets))),
      loadedAt_(std::chrono::system_clock::now()) {}

StackKeyring::StackKeyring(const std::map<KyrApp, std::string>& secrets)
    : StackKeyring([&] {
        Secrets identities;
        for (const auto& [app, secret] : secrets) identities.emplace(StackIdentity(app), secret);
        return identities;
      }()) {}

std::vector<StackKeyring::Issue> StackKeyring::reload() {
  if (!home_) return {};
  Secrets secrets;
  std::vector<Issue> issues;

  for (const auto& name : entryNames(home_->secretsDirectory())) {
    if (name.starts_with('.')) continue;
    const auto identity = StackIdentity::fromRawValue(name);
    if (!identity) {
      issues.push_back({std::nullopt, "secrets/" + name + " is not an app name"});
      continue;
    }
    try {
      if (auto secret = home_->readSecret(*identity)) secrets[*identity] = std::move(*secret);
    } catch (const std::exception& failure) {
      issues.push_back({identity, failure.what()});
    }
  }

  // The companion keeps no file of its own: its secret comes from the device
  // key. A missing or bad key only costs the companion its secret here (a
  // file named after it has already reported the key's failure above).
  try {
    if (auto secret = KyrTamber::secret(*home_)) secrets[StackIdentity(KyrTamber::app())] = std::move(*secret);
  } catch (const std::exception&) {
  }

  refuseSharedSecrets(secrets, issues);

  const TimePoint loadedAt = now_();
  auto installed = std::make_shared<const Secrets>(std::move(secrets));
  {
    const std::lock_guard lock(mutex_);
    secrets_ = std::move(installed);
    loadedAt_ = loadedAt;
    issues_ = issues;
  }
  return issues;
}

StackKeyring::Snapshot StackKeyring::snapshot() const {
  const std::lock_guard lock(mutex_);
  return {secrets_, loadedAt_};
}

double StackKeyring::ageAt(TimePoint now) const {
  const auto loadedAt = snapshot().loadedAt;
  if (!loadedAt) return std::numeric_limits<double>::infinity();
  return std::chrono::duration<double>(now - *loadedAt).count();
}

void StackKeyring::refreshIfOld() {
  if (!home_) return;
  if (ageAt(now_()) >= maximumAge_) reload();
}

bool StackKeyring::reloadIfAllowed() {
  if (!home_) return false;
  if (ageAt(now_()) < minimumReloadInterval_) return false;
  reload();
  return true;
}

std::optional<StackIdentity> StackKeyring::match(std::string_view presented) const {
  const auto secrets = snapshot().secrets;
  std::optional<StackIdentity> matched;
  // Every secret is compared, so the time taken does not tell which one matched.
  for (const auto& [identity, secret] : *secrets) {
    if (StackSecret::matches(presented, secret)) matched = identity;
  }
  return matched;
}

std::optional<StackIdentity> StackKeyring::identity(std::optional<std::string_view> presented) {
  if (!presented || presented->empty()) return std::nullopt;
  refreshIfOld();
  if (auto matched = match(*presented)) return matched;
  if (StackSecret::isWellFormedSecret(*presented) && reloadIfAllowed()) return match(*presented);
  return std::nullopt;
}

std::optional<KyrApp> StackKeyring::app(std::optional<std::string_view> presented) {
  const auto matched = identity(presented);
  return matched ? matched->app() : std::nullopt;
}

std::optional<std::string> StackKeyring::secret(const StackIdentity& identity) {
  refreshIfOld();
  const auto lookUp = [&]() -> std::optional<std::string> {
    const auto secrets = snapshot().secrets;
    const auto found = secrets->find(identity);
    if (found == secrets->end()) return std::nullopt;
    return found->second;
  };
  if (auto found = lookUp()) return found;
  if (reloadIfAllowed()) return lookUp();
  return std::nullopt;
}

std::vector<StackIdentity> StackKeyring::provisionedIdentities() const {
  std::vector<StackIdentity> identities;
  for (const auto& [identity, secret] : *snapshot().secrets) identities.push_back(identity);
  return identities;  // the map is ordered by raw value
}

std::vector<KyrApp> StackKeyring::provisionedApps() const {
  std::vector<KyrApp> apps;
  for (const auto& [identity, secret] : *snapshot().secrets) {
    if (identity.app()) apps.push_back(*identity.app());
  }
  return apps;
}

std::vector<StackKeyring::Issue> StackKeyring::lastIssues() const {
  const std::lock_guard lock(mutex_);
  return issues_;
}

}  // namespace kyr
