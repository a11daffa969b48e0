#include "Kyr/home/KyrHome.h"

#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/Text.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

extern char** environ;

namespace kyr {

KyrHome::KyrHome(const Path& root) : root_(PrivateFile::path(root)) {}

const platform::json::WriteOptions& KyrHome::encoder() {
  static const platform::json::WriteOptions options{
      .pretty = true,
      .sortKeys = true,
      .escapeSlashes = false,
      .dates = platform::json::DateStrategy::iso8601,
  };
  return options;
}

const platform::json::ReadOptions& KyrHome::decoder() {
  static const platform::json::ReadOptions options{.dates = platform::json::DateStrategy::iso8601};
  return options;
}

std::optional<KyrHome> KyrHome::fromEnvironment(const Environment& environment) {
  const auto found = environment.find(std::string(environmentKey));
  if (found == environment.end()) return std::nullopt;
  const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(found->second);
  if (trimmed.empty()) return std::nullopt;
  const std::string expanded = expandTilde(trimmed);
  if (expanded.empty() || expanded.front() != '/') throw KyrHomeError::notAbsolute(std::string(trimmed));
  return KyrHome(expanded);
}

KyrHome KyrHome::resolved(const Environment& environment) {
  try {
    if (auto home = fromEnvironment(environment)) return *home;
  } catch (const KyrHomeError&) {
    // A relative KYR_HOME falls back to the default here by design.
  }
  return KyrHome(userHomeDirectory() / directoryName);
}

KyrHome::Environment KyrHome::processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

std::string KyrHome::expandTilde(std::string_view path) {
  if (path == "~") return PrivateFile::path(userHomeDirectory());
  if (path.starts_with("~/")) return PrivateFile::path(userHomeDirectory()) + std::string(path.substr(1));
  return std::string(path);
}

KyrHome::Path KyrHome::userHomeDirectory() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && *result->pw_dir) {
    return Path(result->pw_dir);
  }
  const char* home = std::getenv("HOME");
  return Path(home && *home ? home : "/");
}

KyrHome::Path KyrHome::layoutFile() const { return root_ / "layout.json"; }
KyrHome::Path KyrHome::secretsDirectory() const { return root_ / "secrets"; }
KyrHome::Path KyrHome::secretFile(const StackIdentity& identity) const {
  return secretsDirectory() / identity.rawValue();
}
KyrHome::Path KyrHome::keysDirectory() const { return root_ / "keys"; }
KyrHome::Path KyrHome::providersFile() const { return keysDirectory() / "providers.json"; }
KyrHome::Path KyrHome::providersLockFile() const { return keysDirectory() / ".providers.lock"; }
KyrHome::Path KyrHome::deviceKeyFile() const { return keysDirectory() / "device.key"; }
KyrHome::Path KyrHome::keptDeviceKeyFile(std::string_view fingerprint) const {
  return keysDirectory() / ("device-" + std::string(fingerprint) + ".key");
}
KyrHome::Path KyrHome::appsDirectory() const { return root_ / "apps"; }
KyrHome::Path KyrHome::appDirectory(const KyrApp& app) const { return appsDirectory() / app.rawValue(); }
KyrHome::Path KyrHome::modelsDirectory() const { return root_ / "models"; }
KyrHome::Path KyrHome::huggingFaceHome() const { return modelsDirectory() / "huggingface"; }
KyrHome::Path KyrHome::cliDirectory() const { return root_ / "bin"; }
KyrHome::Path KyrHome::cliBinary() const { return cliDirectory() / "kyr"; }
KyrHome::Path KyrHome::cliRecord() const { return cliDirectory() / "kyr.json"; }
KyrHome::Path KyrHome::kyrDirectory() const { return root_ / "kyr"; }
KyrHome::Path KyrHome::kyrConfigFile() const { return kyrDirectory() / "config.json"; }
KyrHome::Path KyrHome::kyrInstallRecord() const { return kyrDirectory() / "install.json"; }
KyrHome::Path KyrHome::kyrInstallLockFile() const { return kyrDirectory() / ".install.lock"; }
KyrHome::Path KyrHome::kyrEnvFile() const { return kyrDirectory() / "kyr.env"; }
KyrHome::Path KyrHome::kyrEnvLockFile() const { return kyrDirectory() / ".kyr.env.lock"; }
KyrHome::Path KyrHome::labelFile() const { return kyrDirectory() / "label.json"; }
KyrHome::Path KyrHome::lanesFile() const { return kyrDirectory() / "lanes.json"; }
KyrHome::Path KyrHome::lanesLockFile() const { return kyrDirectory() / ".lanes.lock"; }
KyrHome::Path KyrHome::kyrBinDirectory() const { return kyrDirectory() / "bin"; }
KyrHome::Path KyrHome::serverBinary() const { return kyrBinDirectory() / "KyrServer"; }
KyrHome::Path KyrHome::metallib() const { return kyrBinDirectory() / "mlx.metallib"; }
KyrHome::Path KyrHome::quibDataDirectory() const { return kyrDirectory() / "quib" / "db"; }
KyrHome::Path KyrHome::lattixDataDirectory() const { return kyrDirectory() / "lattix" / "db"; }
KyrHome::Path KyrHome::kyrRunDirectory() const { return kyrDirectory() / "run"; }
KyrHome::Path KyrHome::quibRunRecord() const { return kyrRunDirectory() / "quib.json"; }
KyrHome::Path KyrHome::lattixRunRecord() const { return kyrRunDirectory() / "lattix.json"; }
KyrHome::Path KyrHome::quibLaunchRecord() const { return launchRecordBeside(quibRunRecord()); }
KyrHome::Path KyrHome::lattixLaunchRecord() const { return launchRecordBeside(lattixRunRecord()); }
KyrHome::Path KyrHome::runRecord(LaunchSpec::Role role) const {
  return role == LaunchSpec::Role::quib ? quibRunRecord() : lattixRunRecord();
}
KyrHome::Path KyrHome::launchRecord(LaunchSpec::Role role) const { return launchRecordBeside(runRecord(role)); }
KyrHome::Path KyrHome::quibLogFile() const { return kyrRunDirectory() / "quib.log"; }
KyrHome::Path KyrHome::lattixLogFile() const { return kyrRunDirectory() / "lattix.log"; }
KyrHome::Path KyrHome::startLockFile() const { return kyrRunDirectory() / "start.lock"; }
KyrHome::Path KyrHome::kyrLeasesDirectory() const { return kyrDirectory() / "leases"; }
KyrHome::Path KyrHome::kyrLease(const StackIdentity& identity) const {
  return kyrLeasesDirectory() / (identity.rawValue() + ".json");
}
KyrHome::Path KyrHome::kyrPinnedLease(const StackIdentity& identity) const {
  return kyrLeasesDirectory() / (identity.rawValue() + ".pinned.json");
}
KyrHome::Path KyrHome::kyrBusyDirectory() const { return kyrDirectory() / "busy"; }
KyrHome::Path KyrHome::kyrBusyMark(const KyrApp& app, pid_t pid) const {
  return kyrBusyDirectory() / (app.rawValue() + "-" + std::to_string(pid) + ".json");
}

std::vector<KyrHome::Path> KyrHome::privateDirectories() const {
  return {root_,
          secretsDirectory(),
          keysDirectory(),
          kyrDirectory(),
          kyrBinDirectory(),
          kyrDirectory() / "quib",
          quibDataDirectory(),
          kyrDirectory() / "lattix",
          lattixDataDirectory(),
          kyrRunDirectory(),
          kyrLeasesDirectory(),
          appsDirectory(),
          modelsDirectory()};
}

KyrHome::Path KyrHome::launchRecordBeside(const Path& runRecord) {
  return runRecord.parent_path() / (runRecord.stem().string() + ".launch.json");
}

}  // namespace kyr
