// Starting a service again from its launch record, without a supervisor.
//
// The record is trusted only when it is a regular file of the user with
// mode 0600, its environment passes the inheritance rule again, and the
// program it names passes the caller's program check. A child that exits
// while it settles is a failure with its log tail.
#include "Kyr/supervisor/ManagedServer.h"

#include "Kyr/home/FileLock.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/RunRecord.h"
#include "Kyr/supervisor/LaunchRecord.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "Kyr/supervisor/RelaunchError.h"

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kyr {
namespace {

using Clock = std::chrono::system_clock;

void refuseLive(const LaunchSpec& spec) {
  if (auto record = RunRecord::load(spec.runRecord); record && ManagedServer::namesLiveProcess(*record)) {
    throw RelaunchError::running(record->process.pid);
  }
  if (!ProcessProbe::listeningPIDs(spec.ports.http).empty()) throw RelaunchError::portInUse(spec.ports.http);
}

void refuseUntrusted(const std::filesystem::path& launchRecord) {
  auto info = PrivateFile::ownerAndMode(launchRecord);
  if (!info || !info->isRegularFile || info->uid != ::geteuid() || info->mode != 0600) {
    throw RelaunchError::untrustedRecord(PrivateFile::path(launchRecord));
  }
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

ProcessStamp ManagedServer::relaunch(const std::filesystem::path& launchRecord, const StackIdentity& launcher,
                                     const Environment& inherited, const Verify& verify, Seconds lockWait,
                                     Seconds settle, ServerTimings timings) {
  auto record = LaunchRecord::load(launchRecord);
  if (!record) throw RelaunchError::noLaunchRecord(PrivateFile::path(launchRecord));
  refuseUntrusted(launchRecord);
  LaunchSpec spec = record->spec(inherited);
  refuseLive(spec);

  auto lock = takeStartLock(spec.runRecord, Clock::now() + std::chrono::duration_cast<Clock::duration>(lockWait),
                            timings.lockPause);
  if (!lock) throw RelaunchError::busy();
  refuseLive(spec);

  std::string program = PrivateFile::path(spec.executable);
  if (!isExecutableFile(program)) throw RelaunchError::notBuilt(program);
  if (verify) {
    try {
      verify(spec.executable);
    } catch (const std::exception& error) {
      throw RelaunchError::signature(error.what());
    }
  }
  PrivateFile::ensureDirectory(std::filesystem::path(PrivateFile::path(spec.logFile)).parent_path(), 0700);
  if (!PrivateFile::exists(spec.workingDirectory)) PrivateFile::ensureDirectory(spec.workingDirectory, 0700);

  pid_t child = 0;
  try {
    child = posixSpawn(spec, true);
  } catch (const ManagedServerError& error) {
    throw RelaunchError::spawnFailed(error.what());
  }
  reap(child);

  ProcessStamp stamp{child, ProcessProbe::startTime(child)};
  RunRecord run{stamp, ProcessProbe::executablePath(child).value_or(ProcessProbe::resolvedPath(spec.executable)),
                spec.ports, RunRecord::Launcher{launcher, ProcessProbe::current()}, Clock::now()};
  auto writeRun = [&] {
    try {
      run.write(spec.runRecord);
    } catch (const std::exception&) {
      // Later readers then find the service by its port.
    }
  };
  writeRun();

  auto settleDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(settle);
  while (Clock::now() < settleDeadline) {
    if (!ProcessProbe::isAlive(child)) break;
    std::this_thread::sleep_for(timings.settlePause);
    if (auto path = ProcessProbe::executablePath(child); path && *path != run.binary) {
      run.binary = *path;
      writeRun();
    }
  }
  if (!ProcessProbe::isAlive(child)) {
    RunRecord::remove(spec.runRecord);
    throw RelaunchError::exited(tail(spec.logFile, 20));
  }
  return stamp;
}

}  // namespace kyr
