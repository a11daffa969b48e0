// The secrets of the stack's identities, as one service process knows them.
//
// A StackKeyring maps each StackIdentity to its secret, read from the stack
// home: every file of secrets/ that names an identity (KyrHome::readSecret),
// plus the phone companion's secret derived from the device key. It is read
// once when made, again by the first lookup after the map has grown
// `maximumAge` old, and again on demand when a well-formed but unknown secret
// is presented or an identity is missing, at most once per
// `minimumReloadInterval` (the reload itself moves the load time, which is
// what spaces reloads, so random secrets cannot make every request read the
// disk). Identities that share one secret are all refused. What a reload had
// to skip is kept as a list of issues.
//
// A fixed keyring (made from a map) has no home and never reloads.
//
// Thread safety: one keyring serves every thread of a process. The mutex
// guards only the installed map, its load time and its issues; it is never
// held while reading files, calling the clock or comparing secrets (lookups
// compare against a snapshot). Two reloads may run at once; each installs a
// complete map and the last one wins. The clock must be callable from any
// thread. Secrets compare byte for byte in constant time for a given length.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/StackIdentity.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

class StackKeyring {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Clock = std::function<TimePoint()>;
  using Secrets = std::map<StackIdentity, std::string>;

  // Something a reload skipped: a file that names no identity, a secret that
  // could not be read, or identities sharing one secret.
  struct Issue {
    // Whose secret was skipped; nothing when no single identity is concerned.
    std::optional<StackIdentity> identity;
    std::string reason;

    std::optional<KyrApp> app() const { return identity ? identity->app() : std::nullopt; }
    // The reason, preceded by the identity and ": " when there is one.
    std::string description() const;
    friend bool operator==(const Issue&, const Issue&) = default;
  };

  // A keyring over `home`, read at once (its issues stay in lastIssues()).
  // Intervals are in seconds; the services use 2 and 60.
  StackKeyring(KyrHome home, double minimumReloadInterval, double maximumAge,
               Clock now = [] { return std::chrono::system_clock::now(); });

  // A keyring holding exactly `secrets`, forever: no home, no reloads, no
  // checks of format or sharing.
  explicit StackKeyring(Secrets secrets);
  explicit StackKeyring(const std::map<KyrApp, std::string>& secrets);

  StackKeyring(const StackKeyring&) = delete;
  StackKeyring& operator=(const StackKeyring&) = delete;

  // Reads the home again and installs what it found; returns the issues.
  // Without a home: nothing changes and the list is empty.
  std::vector<Issue> reload();

  // The identity whose secret is `presented`; nothing for a missing, empty
  // or unknown value. May reload by age, and once more (rate-limited) for an
  // unknown well-formed secret.
  std::optional<StackIdentity> identity(std::optional<std::string_view> presented);
  // As identity(), but only an app: the stack's own secret gives nothing.
  std::optional<KyrApp> app(std::optional<std::string_view> presented);

  // The secret of `identity` (an app converts to its identity). May reload by
  // age, and once more (rate-limited) when the identity is missing.
  std::optional<std::string> secret(const StackIdentity& identity);

  // The identities holding a secret, sorted by raw value; no reload.
  std::vector<StackIdentity> provisionedIdentities() const;
  // The apps among them, sorted by name; no reload.
  std::vector<KyrApp> provisionedApps() const;
  // What the last reload skipped, in the order found.
  std::vector<Issue> lastIssues() const;

  const std::optional<KyrHome>& home() const noexcept { return home_; }

 private:
  struct Snapshot {
    std::shared_ptr<const Secrets> secrets;
    std::optional<TimePoint> loadedAt;  // nothing before the first load
  };

  Snapshot snapshot() const;
  // Seconds from the current map's load time to `now`; infinite before the
  // first load, negative when the clock was set back.
  double ageAt(TimePoint now) const;
  void refreshIfOld();
  bool reloadIfAllowed();
  std::optional<StackIdentity> match(std::string_view presented) const;

  const std::optional<KyrHome> home_;
  const double minimumReloadInterval_;
  const double maximumAge_;
  const Clock now_;

  mutable std::mutex mutex_;
  std::shared_ptr<const Secrets> secrets_;
  std::optional<TimePoint> loadedAt_;
  std::vector<Issue> issues_;
};

}  // namespace kyr
