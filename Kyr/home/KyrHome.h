// The stack home: the one directory under which every file of the stack
// lives, shared by every app of the user and by both service processes.
//
// A KyrHome names the home and every directory and file in it; no other code
// spells a path of the home. The getters only compute paths (standardised,
// without a trailing "/"): they neither read nor create anything, and a home
// value may name a directory that does not exist yet. Creating the home, its
// secrets and its layout record is provisioning (KyrHomeProvisioning.cpp);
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
#include "Kyr/trust/StackIdentity.h"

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

  friend bool operator==(const KyrHome& a, const KyrHome& b) noexcept { return a.root_ == b.root_; }

 private:
  // A launch record is named after its run record: quib.json gives
  // quib.launch.json.
  static Path launchRecordBeside(const Path& runRecord);

  Path root_;
};

}  // namespace kyr

template <>
struct std::hash<kyr::KyrHome> {
  std::size_t operator()(const kyr::KyrHome& home) const noexcept {
    return std::hash<std::string>{}(home.root().string());
  }
};
