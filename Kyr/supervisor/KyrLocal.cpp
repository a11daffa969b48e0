#include "Kyr/supervisor/KyrLocal.h"

#include "Kyr/home/FileLock.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/RunRecord.h"
#include "Kyr/installer/KyrInstaller.h"
#include "Kyr/supervisor/ManagedServer.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "Kyr/supervisor/RelaunchError.h"

namespace kyr {
namespace {

using Role = LaunchSpec::Role;
using Clock = std::chrono::system_clock;

constexpr std::chrono::milliseconds kLockPause{200};

FileLock startLock(const KyrHome& home, KyrLocal::Seconds wait) {
  auto lock = ManagedServer::takeStartLock(
      home.quibRunRecord(), Clock::now() + std::chrono::duration_cast<Clock::duration>(wait), kLockPause);
  if (!lock) throw RelaunchError::busy();
  return std::move(*lock);
}

}  // namespace

std::optional<KyrHome> KyrLocal::locate(std::int64_t port) {
  auto listeners = ProcessProbe::listeningPIDs(port);
  if (listeners.size() != 1) return std::nullopt;
  pid_t pid = *listeners.begin();
  return locate(port, pid, ProcessProbe::workingDirectory(pid));
}

std::optional<KyrHome> KyrLocal::locate(std::int64_t port, pid_t pid,
                                        const std::optional<std::string>& workingDirectory) {
  if (!workingDirectory) return std::nullopt;
  std::filesystem::path folder = PrivateFile::path(*workingDirectory);
  if (folder.filename() != "kyr") return std::nullopt;
  KyrHome candidate(folder.parent_path());
  for (Role role : LaunchSpec::allRoles) {
    auto record = RunRecord::load(candidate.runRecord(role));
    if (record && record->process.pid == pid && record->ports.http == port) return candidate;
  }
  if (role(candidate, port)) return candidate;
  return std::nullopt;
}

std::optional<LaunchSpec::Role> KyrLocal::role(const KyrHome& home, std::int64_t port) {
  for (Role role : LaunchSpec::allRoles) {
    if (auto record = RunRecord::load(home.runRecord(role)); record && record->ports.http == port) return role;
    if (auto record = LaunchRecord::load(home.launchRecord(role)); record && record->ports.http == port) return role;
  }
  return std::nullopt;
}

std::optional<ProcessStamp> KyrLocal::running(const KyrHome& home, std::int64_t port) {
  auto portRole = role(home, port);
  if (!portRole) return std::nullopt;
  auto record = RunRecord::load(home.runRecord(*portRole));
  if (!record || record->ports.http != port || record->process.pid < 1) return std::nullopt;
  if (!ProcessProbe::isRunning(record->process)) return std::nullopt;
  if (ProcessProbe::executablePath(record->process.pid) != record->binary) return std::nullopt;
  return record->process;
}

std::optional<LaunchRecord> KyrLocal::launch(const KyrHome& home, std::int64_t port) {
  auto portRole = role(home, port);
  if (!portRole) return std::nullopt;
  auto record = LaunchRecord::load(home.launchRecord(*portRole));
  if (!record || record->ports.http != port) return std::nullopt;
  return record;
}

bool KyrLocal::startable(const KyrHome& home, std::int64_t port) { return launch(home, port).has_value(); }

std::optional<std::string> KyrLocal::log(const KyrHome& home, std::int64_t port) {
  auto record = launch(home, port);
  if (!record) return std::nullopt;
  return record->logFile;
}

bool KyrLocal::stop(const KyrHome& home, std::int64_t port, Seconds grace, Seconds lockWait) {
  auto portRole = role(home, port);
  if (!portRole || !running(home, port)) return false;
  FileLock lock = startLock(home, lockWait);
  ManagedServer::stopRecordedSync(home.runRecord(*portRole), std::nullopt, grace);
  return true;
}

ProcessStamp KyrLocal::start(const KyrHome& home, std::int64_t port, const StackIdentity& launcher,
                             const std::map<std::string, std::string>& inherited, const SignaturePolicy& policy) {
  auto portRole = role(home, port);
  // A port that no record of the home names has nothing to start from.
  if (!portRole) throw RelaunchError::noLaunchRecord(PrivateFile::path(home.lattixLaunchRecord()));
  auto verify = [home, policy, launcher](const std::filesystem::path& program) {
    if (ProcessProbe::resolvedPath(program) == ProcessProbe::resolvedPath(home.serverBinary())) {
      KyrInstaller(home, policy).verifyInstalled(launcher);
    } else {
      policy.check(program);
    }
  };
  return ManagedServer::relaunch(home.launchRecord(*portRole), launcher, inherited, verify, Seconds(10), Seconds(1.5));
}

std::vector<std::filesystem::path> KyrReset::plan(const KyrHome& home) {
  std::vector<std::filesystem::path> paths;
  for (const auto& path : {home.kyrBinDirectory(), home.kyrInstallRecord(), home.kyrRunDirectory(),
                           home.kyrLeasesDirectory(), home.layoutFile()}) {
    if (PrivateFile::exists(path)) paths.push_back(path);
  }
  return paths;
}

void KyrReset::apply(const KyrHome& home, const std::vector<std::filesystem::path>& plan) {
  if (plan.empty()) return;
  std::optional<FileLock> lock;
  if (PrivateFile::exists(home.kyrRunDirectory())) lock = startLock(home, std::chrono::seconds(2));
  for (const auto& path : plan) {
    if (PrivateFile::exists(path)) std::filesystem::remove_all(path);
  }
}

}  // namespace kyr
