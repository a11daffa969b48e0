// Ending service processes: politely, then firmly.
#include "Kyr/supervisor/ManagedServer.h"

#include "Kyr/home/RunRecord.h"
#include "Kyr/supervisor/ProcessProbe.h"

#include <csignal>
#include <thread>

namespace kyr {
namespace {

using Clock = std::chrono::system_clock;

// Waits while `pid` lives, at most until `deadline`; true when it is gone.
bool waitForExit(pid_t pid, Clock::time_point deadline, std::chrono::milliseconds pause) {
  while (ProcessProbe::isAlive(pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

Clock::time_point after(ManagedServer::Seconds seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);
}

}  // namespace

void ManagedServer::terminate(pid_t pid, Seconds grace) {
  if (!ProcessProbe::isAlive(pid)) return;
  ::kill(pid, SIGTERM);
  if (waitForExit(pid, after(grace), std::chrono::milliseconds(100))) return;
  ::kill(pid, SIGKILL);
  waitForExit(pid, after(Seconds(1)), std::chrono::milliseconds(50));
}

void ManagedServer::stopRecordedSync(const std::filesystem::path& runRecord,
                                     const std::optional<ProcessStamp>& launchedBy, Seconds grace) {
  auto record = RunRecord::load(runRecord);
  if (!record) return;
  if (launchedBy && (!record->launcher || record->launcher->process != *launchedBy)) return;
  if (!namesLiveProcess(*record)) {
    RunRecord::remove(runRecord);
    return;
  }
  pid_t pid = record->process.pid;
  ::kill(pid, SIGTERM);
  if (!waitForExit(pid, after(grace), std::chrono::milliseconds(50))) ::kill(pid, SIGKILL);
  RunRecord::remove(runRecord);
}

}  // namespace kyr
