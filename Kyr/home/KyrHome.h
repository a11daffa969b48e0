// The stack home: the one directory under which every file of the stack
// lives, shared by every app of the user and by both service processes.
//
// A KyrHome names the home and every directory and file in it; no other code
// spells a path of the home. The getters only compute paths (standardised,
// without a trailing "/"): they neither read nor create anything, and a home
// value may name a directory that does not exist yet. Creating the home, its
// secrets and its layout record is provisioning (provision() below);
// the rules for writing its files are PrivateFile's.
//
// Layout (directories end in "/"):
//   layout.json          secrets/<identity>      keys/providers.json
//   keys/.providers.lock keys/device.key         keys/device-<fp>.key
//   apps/<app>/          models/huggingface/     bin/kyr, bin/kyr.json
//   kyr/config.json      kyr/install.json        kyr/.install.lock
//   kyr/kyr.env          kyr/.kyr.env.lock       kyr/label.json
//   kyr/lanes.json       kyr/.lanes.lock         kyr/bin/KyrServer
//   kyr/quib/db/         kyr/lattix/db/          kyr/run/{quib,lattix}.json
//   kyr/run/*.launch.json kyr/run/*.log          kyr/run/start.lock
//   kyr/leases/<identity>[.pinned].json          kyr/busy/<app>-<pid>.json
//
// KyrHome is an immutable value: copy it freely and use it from any thread.
// Equality and hashing go by the standardised root alone.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrLayout.h"
#include "Kyr/home/KyrOwner.h"
#include "Kyr/records/KyrLanes.h"
#include "Kyr/supervisor/LaunchSpec.h"
#include "Kyr/trust/StackIdentity.h"
#include "platform/json/Options.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kyr {

class KyrHome {
 public:
  using Path = std::filesystem::path;
  using Environment = std::map<std::string, std::string>;

  static constexpr std::string_view environmentKey = "KYR_HOME";
  static constexpr std::string_view directoryName = ".dov";

  // A home at `root`, standardised (dot segments resolved, no trailing "/"):
  // homes built from /x/y and /x/./y/ are equal.
  explicit KyrHome(const Path& root);

  // --- Resolution -------------------------------------------------------

  // The home named by KYR_HOME in `environment` (trimmed, a leading tilde
  // expanded), or nothing when KYR_HOME is absent or blank. Throws
  // KyrHomeError notAbsolute when the result is not an absolute path.
  static std::optional<KyrHome> fromEnvironment(const Environment& environment);

  // fromEnvironment, or the default home (~/.dov) when it gives nothing or
  // refuses the value. Code that must refuse a bad KYR_HOME uses
  // fromEnvironment.
  static KyrHome resolved(const Environment& environment);

  // The environment of this process, for fromEnvironment and resolved.
  static Environment processEnvironment();

  // "~" and a leading "~/" expanded to the user's home directory; any other
  // path (a tilde followed by a user name included) unchanged.
  static std::string expandTilde(std::string_view path);

  // The home directory of the real user from the password database, else the
  // process's $HOME.
  static Path userHomeDirectory();

  // --- The home's JSON coders ------------------------------------------

  // Every JSON record of the home is written with encoder() and read with
  // decoder(): pretty-printed, keys sorted ascending, "/" not escaped, dates
  // as ISO 8601 in UTC with whole seconds and "Z" (2026-01-31T09:15:00Z).
  // Use with platform::json::encode and platform::json::decode.
  static const platform::json::WriteOptions& encoder();
  static const platform::json::ReadOptions& decoder();

  // --- The layout -------------------------------------------------------

  const Path& root() const noexcept { return root_; }
  // The root's path as text.
  std::string description() const { return root_.string(); }

  Path layoutFile() const;
  Path secretsDirectory() const;
  Path secretFile(const StackIdentity& identity) const;
  Path keysDirectory() const;
  Path providersFile() const;
  Path providersLockFile() const;
  Path deviceKeyFile() const;
  Path keptDeviceKeyFile(std::string_view fingerprint) const;
  Path appsDirectory() const;
  Path appDirectory(const KyrApp& app) const;
  Path modelsDirectory() const;
  Path huggingFaceHome() const;
  Path cliDirectory() const;
  Path cliBinary() const;
  Path cliRecord() const;
  Path kyrDirectory() const;
  Path kyrConfigFile() const;
  Path kyrInstallRecord() const;
  Path kyrInstallLockFile() const;
  Path kyrEnvFile() const;
  Path kyrEnvLockFile() const;
  Path labelFile() const;
  Path lanesFile() const;
  Path lanesLockFile() const;
  Path kyrBinDirectory() const;
  Path serverBinary() const;
  Path metallib() const;
  Path quibDataDirectory() const;
  Path lattixDataDirectory() const;
  Path kyrRunDirectory() const;
  Path quibRunRecord() const;
  Path lattixRunRecord() const;
  Path quibLaunchRecord() const;
  Path lattixLaunchRecord() const;
  // The run and launch record of a service role: quib.json and
  // quib.launch.json, or lattix.json and lattix.launch.json.
  Path runRecord(LaunchSpec::Role role) const;
  Path launchRecord(LaunchSpec::Role role) const;
  Path quibLogFile() const;
  Path lattixLogFile() const;
  Path startLockFile() const;
  Path kyrLeasesDirectory() const;
  Path kyrLease(const StackIdentity& identity) const;
  Path kyrPinnedLease(const StackIdentity& identity) const;
  Path kyrBusyDirectory() const;
  Path kyrBusyMark(const KyrApp& app, pid_t pid) const;

  // The 13 directories that provisioning creates, in creation order: the
  // home, secrets/, keys/, kyr/, kyr/bin/, kyr/quib/, kyr/quib/db/,
  // kyr/lattix/, kyr/lattix/db/, kyr/run/, kyr/leases/, apps/, models/.
  std::vector<Path> privateDirectories() const;

  // --- Registered apps and lanes (read without locks; never fail) ------

  // The apps with a secret file under secrets/ or a lane in the lanes file,
  // sorted by name, without repeats.
  std::vector<KyrApp> registeredApps() const;

  // `app`'s lane, or nothing (no lane, or no readable lanes file).
  std::optional<KyrLanes::Lane> lane(const KyrApp& app) const;

  // --- Identity secrets ---------------------------------------------------
  //
  // A secret is 64 lower-case hex digits in secrets/<identity> (mode 0600),
  // created once and never rewritten. The phone companion app has no secret
  // file: its secret is derived from the device key (KyrTamber).

  // The identity's secret, or nothing when none exists yet. Surrounding
  // white space is ignored and upper-case digits are returned lower-cased.
  // Throws PrivateFileError when the file is not private, KyrHomeError
  // malformedSecret when it holds anything else, KyrDeviceKeyError for a bad
  // device key (phone app).
  std::optional<std::string> readSecret(const StackIdentity& identity) const;

  // The identity's secret, created when missing (the home and secrets/ are
  // made first, 0700). Processes racing to create it all get the same one.
  // Throws as readSecret, PrivateFileError of the writes, and KyrHomeError
  // missingSecret when the file still gives nothing.
  std::string ensureSecret(const StackIdentity& identity) const;

  // --- Provisioning -------------------------------------------------------
  //
  // Safe to repeat and to run from several processes at once: every step
  // creates only what is missing, and no existing secret or layout record is
  // replaced. The first failing step ends the operation; what earlier steps
  // made stays, and a later run completes the rest.

  using Secrets = std::map<StackIdentity, std::string>;

  // Provisions the home as app `by`: the 13 private directories, layout.json,
  // a secret for the stack, for every app of KyrApp::allCases() and for `by`,
  // their apps/ folders and lanes (`by`'s lane with the given display name,
  // bundle identifier and owner). Returns every identity's secret. Throws
  // PrivateFileError, KyrHomeError (invalidOwner; duplicateSecret when two
  // identities hold one secret, after everything else was done).
  Secrets provision(const KyrApp& by, std::optional<std::string> displayName,
                    std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                    platform::time::Timestamp now) const;

  // Provisions the home as the stack itself.
  Secrets provision(platform::time::Timestamp now) const;

  // layout.json, or nothing when it is missing, unreadable or undecodable.
  std::optional<KyrLayout> layout() const;

  // Registers `app`: its apps/ folder, its secret and its lane (registered by
  // `registeredBy`, else the app itself). An owner that can't own the app's
  // lane fails with KyrHomeError invalidOwner after the folder and secret
  // exist and before the lanes file is touched.
  KyrLanes::Lane registerApp(const KyrApp& app, std::optional<std::string> displayName,
                             std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                             std::optional<StackIdentity> registeredBy, platform::time::Timestamp now) const;

  // Gives `app`'s lane to `owner` (KyrLanes::setOwner).
  void setOwner(const KyrOwner& owner, const KyrApp& app) const;

  // Removes `app`'s lane and secret file; its folder and leases stay.
  void unregister(const KyrApp& app) const;

  friend bool operator==(const KyrHome& a, const KyrHome& b) noexcept { return a.root_ == b.root_; }

 private:
  // A launch record is named after its run record: quib.json gives
  // quib.launch.json.
  static Path launchRecordBeside(const Path& runRecord);

  Secrets provision(const StackIdentity& as, std::optional<std::string> displayName,
                    std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                    platform::time::Timestamp now) const;
  // Ensures `app`'s folder and secret, checks the owner, files the lane.
  KyrLanes::Lane registerLane(const KyrApp& app, std::optional<std::string> displayName,
                              std::optional<std::string> bundleIdentifier, std::optional<KyrOwner> owner,
                              const StackIdentity& registeredBy, platform::time::Timestamp now) const;
  // Fails with duplicateSecret when identities share one secret.
  void refuseSharedSecrets() const;

  Path root_;
};

}  // namespace kyr

template <>
struct std::hash<kyr::KyrHome> {
  std::size_t operator()(const kyr::KyrHome& home) const noexcept {
    return std::hash<std::string>{}(home.root().string());
  }
};
