#include "Kyr/supervisor/ManagedServer.h"

#include "Kyr/home/FileLock.h"
#include "Kyr/home/KyrContract.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/RunRecord.h"
#include "Kyr/supervisor/ProcessProbe.h"

#include <thread>

namespace kyr {

std::string ServerHandle::baseURL() const { return "http://127.0.0.1:" + std::to_string(ports.http); }

ManagedServer::ManagedServer(LaunchSpec spec, std::string secret, StackIdentity launcher, Verify verify,
                             OthersNeedIt othersNeedIt, ServerTimings timings)
    : spec_(std::move(spec)),
      secret_(std::move(secret)),
      launcher_(std::move(launcher)),
      verify_(std::move(verify)),
      othersNeedIt_(std::move(othersNeedIt)),
      timings_(timings) {}

std::optional<ServerHandle> ManagedServer::current() const {
  std::lock_guard lock(handleMutex_);
  return handle_;
}

void ManagedServer::setHandle(std::optional<ServerHandle> handle) {
  std::lock_guard lock(handleMutex_);
  handle_ = std::move(handle);
}

void ManagedServer::forget() { setHandle(std::nullopt); }

StackProbe::Answer ManagedServer::challenge() const {
  return StackProbe::challengeWithBody(spec_, secret_, timings_.challengeTimeout);
}

StackVerdict ManagedServer::verdict() const { return challenge().verdict; }
StackProbe::Answer ManagedServer::verdictWithBody() const { return challenge(); }

void ManagedServer::deleteRunRecord() const { RunRecord::remove(spec_.runRecord); }

bool ManagedServer::namesLiveProcess(const RunRecord& record) {
  if (!ProcessProbe::isAlive(record.process.pid)) return false;
  if (record.process.processStart && ProcessProbe::startTime(record.process.pid) != record.process.processStart) {
    return false;
  }
  auto path = ProcessProbe::executablePath(record.process.pid);
  return path && *path == record.binary;
}

bool ManagedServer::isStale(const std::string& recordedBinary, std::optional<std::uint64_t> processStart,
                            std::optional<std::int64_t> contract, const std::filesystem::path& wanted) {
  if (ProcessProbe::resolvedPath(wanted) != recordedBinary) {
    return contract && *contract < KyrContract::version;
  }
  auto changed = ProcessProbe::changeTime(recordedBinary);
  return !processStart || !changed || *processStart < *changed;
}

ServerHandle ManagedServer::ensureRunning(Seconds timeout) {
  std::lock_guard operation(operation_);
  if (auto kept = current(); kept && ProcessProbe::isAlive(kept->pid) && verdict().isOurs()) return *kept;
  setHandle(std::nullopt);
  auto found = adoptRecorded();
  if (!found) found = adoptByPort();
  if (!found) found = spawnSerialized(timeout);
  setHandle(found);
  return *found;
}

std::optional<ServerHandle> ManagedServer::adoptRecorded() {
  auto record = RunRecord::load(spec_.runRecord);
  if (!record) return std::nullopt;
  pid_t pid = record->process.pid;
  if (!namesLiveProcess(*record)) {
    deleteRunRecord();
    return std::nullopt;
  }
  StackVerdict answer = verdict();
  bool listening = ProcessProbe::listeningPIDs(spec_.ports.http).contains(pid);
  if (answer.isOurs() && listening) {
    if (!isStale(record->binary, record->process.processStart, answer.contract(), spec_.executable)) {
      std::optional<StackIdentity> launchedBy;
      if (record->launcher) launchedBy = record->launcher->identity;
      return ServerHandle{pid, spec_.ports, true, *answer.contract(), launchedBy};
    }
  } else if (!isStale(record->binary, record->process.processStart, std::nullopt, spec_.executable)) {
    auto holders = othersNeedIt_ ? othersNeedIt_() : std::vector<StackIdentity>{};
    if (!holders.empty()) throw ManagedServerError::sharedServerUnproven(spec_.role, std::move(holders));
  }
  terminate(pid, timings_.terminateGrace);
  deleteRunRecord();
  return std::nullopt;
}

std::optional<ServerHandle> ManagedServer::adoptByPort() {
  StackVerdict answer = verdict();
  if (answer.kind() == StackVerdict::Kind::down) return std::nullopt;
  if (!answer.isOurs()) throw ManagedServerError::portInUse(spec_.ports.http, answer);
  auto listeners = ProcessProbe::listeningPIDs(spec_.ports.http);
  std::optional<std::string> program;
  if (listeners.size() == 1) program = ProcessProbe::executablePath(*listeners.begin());
  if (!program || std::filesystem::path(*program).filename() != spec_.executable.filename()) {
    throw ManagedServerError::portInUse(spec_.ports.http, answer);
  }
  pid_t pid = *listeners.begin();
  if (isStale(*program, ProcessProbe::startTime(pid), answer.contract(), spec_.executable)) {
    terminate(pid, timings_.terminateGrace);
    return std::nullopt;
  }
  if (auto stamp = ProcessProbe::stamp(pid)) {
    try {
      RunRecord{*stamp, *program, spec_.ports, std::nullopt, Clock::now()}.write(spec_.runRecord);
    } catch (const std::exception&) {
      // The handle stands without a record; the next adoption goes by port.
    }
  }
  return ServerHandle{pid, spec_.ports, true, *answer.contract(), std::nullopt};
}

std::optional<FileLock> ManagedServer::takeStartLock(const std::filesystem::path& runRecord, Clock::time_point deadline,
                                                     std::chrono::milliseconds pause) {
  std::filesystem::path folder = std::filesystem::path(PrivateFile::path(runRecord)).parent_path();
  PrivateFile::ensureDirectory(folder, 0700);
  FileLock lock(folder / "start.lock");
  for (;;) {
    if (lock.tryLock()) return lock;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pause);
  }
}

FileLock ManagedServer::lockUntil(Clock::time_point deadline) {
  auto lock = takeStartLock(spec_.runRecord, deadline, timings_.lockPause);
  if (!lock) throw ManagedServerError::timedOut("another launcher held start.lock");
  return std::move(*lock);
}

ServerHandle ManagedServer::spawnSerialized(Seconds timeout) {
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
  FileLock lock = lockUntil(deadline);
  if (auto found = adoptRecorded()) return *found;
  if (auto found = adoptByPort()) return *found;
  return spawn(deadline);
}

ServerHandle ManagedServer::restart(Seconds timeout) {
  std::lock_guard operation(operation_);
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
  FileLock lock = lockUntil(deadline);
  setHandle(std::nullopt);
  stopUnlocked(Seconds(timings_.terminateGrace));
  auto found = adoptByPort();
  if (!found) found = spawn(deadline);
  setHandle(found);
  return *found;
}

void ManagedServer::stop(Seconds grace) {
  std::lock_guard operation(operation_);
  stopUnlocked(grace);
}

void ManagedServer::stopUnlocked(Seconds grace) {
  std::optional<pid_t> target;
  if (auto own = current()) {
    target = own->pid;
  } else if (auto record = RunRecord::load(spec_.runRecord); record && namesLiveProcess(*record)) {
    target = record->process.pid;
  }
  if (target) terminate(*target, grace);
  deleteRunRecord();
  setHandle(std::nullopt);
}

}  // namespace kyr
