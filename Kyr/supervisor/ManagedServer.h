// One service process of the stack looked after for one launcher identity.
//
// Given a role's LaunchSpec and a stack secret, a ManagedServer makes sure
// that a process runs that listens on the role's HTTP port and proves the
// secret in its health answer. All apps share the two service processes,
// so a running one is not replaced lightly: the object keeps the process it
// counts as its own, else adopts the process named by the role's run record,
// else the single process that listens on the port and proves the secret,
// and only while holding the stack's start lock (kyr/run/start.lock) does it
// start a new child. A started child leads its own session, is reaped by a
// thread of this process, survives it and is found again through its run
// record; every start leaves a launch record and a run record.
//
// Threads: the operations of one object run one at a time (a mutex); while
// one waits, forget() and current() may still be called from any thread.
// The static operations hold no state and may run anywhere. Every
// operation blocks its caller while it waits; waits that give up at a
// deadline measure it on the wall clock and pause on a monotonic clock.
//
// Errors: ManagedServerError (see there), PrivateFileError for folders and
// the lock file. Dropping the object neither stops its process nor touches
// a file.
#pragma once

#include "Kyr/home/ProcessStamp.h"
#include "Kyr/home/RunRecord.h"
#include "Kyr/supervisor/LaunchSpec.h"
#include "Kyr/supervisor/ManagedServerError.h"
#include "Kyr/supervisor/StackProbe.h"
#include "Kyr/trust/StackIdentity.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kyr {

class FileLock;

// The process a ManagedServer counts as its own.
struct ServerHandle {
  std::int32_t pid = 0;
  KyrPorts ports;
  bool adopted = false;  // found running rather than started here
  std::int64_t contract = 0;
  std::optional<StackIdentity> launchedBy;

  // "http://127.0.0.1:<http port>".
  std::string baseURL() const;
  friend bool operator==(const ServerHandle&, const ServerHandle&) = default;
};

// The pauses and time-outs of the process paths. Production uses the
// defaults; tests shorten them.
struct ServerTimings {
  std::chrono::milliseconds challengeTimeout{2000};  // one health challenge
  std::chrono::milliseconds startPause{250};         // between challenges of a starting child
  std::chrono::milliseconds lockPause{200};          // between tries of the start lock
  std::chrono::milliseconds settlePause{100};        // while a relaunched child settles
  std::chrono::milliseconds terminateGrace{3000};    // adoption, restart and failed starts
};

class ManagedServer {
 public:
  using Clock = std::chrono::system_clock;
  using Seconds = std::chrono::duration<double>;
  using Environment = std::map<std::string, std::string>;
  // Checks the program about to start; throws when it must not run.
  using Verify = std::function<void(const std::filesystem::path& program)>;
  // Who else still needs the shared process.
  using OthersNeedIt = std::function<std::vector<StackIdentity>()>;

  ManagedServer(LaunchSpec spec, std::string secret, StackIdentity launcher, Verify verify, OthersNeedIt othersNeedIt,
                ServerTimings timings = {});
  ManagedServer(const ManagedServer&) = delete;
  ManagedServer& operator=(const ManagedServer&) = delete;

  const LaunchSpec& spec() const noexcept { return spec_; }
  const std::string& secret() const noexcept { return secret_; }
  std::optional<ServerHandle> current() const;

  StackVerdict verdict() const;
  StackProbe::Answer verdictWithBody() const;

  // Keeps, adopts or starts the role's process and returns it; a start
  // waits at most `timeout` (lock wait included) for a proven answer.
  ServerHandle ensureRunning(Seconds timeout);
  // Stops the current process (through the run record) and brings a new
  // one up under the start lock, unless a proven process still listens.
  ServerHandle restart(Seconds timeout);
  // Terminates the own or recorded process with `grace`, deletes the run
  // record, drops the handle. Never fails; takes no lock.
  void stop(Seconds grace);
  // Drops the handle without touching the process.
  void forget();

  // Whether a process that runs `recordedBinary` since `processStart`, with
  // the proven `contract`, is out of date for the program `wanted`.
  static bool isStale(const std::string& recordedBinary, std::optional<std::uint64_t> processStart,
                      std::optional<std::int64_t> contract, const std::filesystem::path& wanted);

  // Whether `record` names a live process of its program: pid alive, start
  // time equal when recorded, program path equal to `binary`.
  static bool namesLiveProcess(const RunRecord& record);

  // Starts the launch spec's child: stdin /dev/null, stdout and stderr appended to
  // the log file (0600), no other descriptor, the working directory, a new
  // session when asked, default signals, exactly the launch spec's environment
  // sorted by name. Throws spawnFailed with the system's text.
  static pid_t posixSpawn(const LaunchSpec& spec, bool newSession);
  // Waits for the child on a detached thread, so that its exit is visible.
  static void reap(pid_t pid);
  // The last `lines` lines of the last 16 KiB of a log; empty when unreadable.
  static std::string tail(const std::filesystem::path& logFile, std::size_t lines);

  // SIGTERM, then SIGKILL when the process outlives `grace`; returns once it
  // is gone or a second after SIGKILL. Never fails.
  static void terminate(pid_t pid, Seconds grace);
  // Stops what a run record names (when its launcher matches `launchedBy`,
  // if given) and removes the record; a record of a gone or foreign process
  // is only removed. Polls every 50 ms. Never fails; takes no lock.
  static void stopRecordedSync(const std::filesystem::path& runRecord, const std::optional<ProcessStamp>& launchedBy,
                               Seconds grace);

  // Starts the service a launch record describes again (see Relaunch.h).
  static ProcessStamp relaunch(const std::filesystem::path& launchRecord, const StackIdentity& launcher,
                               const Environment& inherited, const Verify& verify, Seconds lockWait, Seconds settle,
                               ServerTimings timings = {});

  // Takes the exclusive start lock beside `runRecord`, trying every
  // `pause` until `deadline`; nothing when the deadline passed. Throws
  // PrivateFileError when the folder or lock file cannot be made.
  static std::optional<FileLock> takeStartLock(const std::filesystem::path& runRecord, Clock::time_point deadline,
                                               std::chrono::milliseconds pause);

 private:
  std::optional<ServerHandle> adoptRecorded();
  std::optional<ServerHandle> adoptByPort();
  ServerHandle spawnSerialized(Seconds timeout);
  FileLock lockUntil(Clock::time_point deadline);
  ServerHandle spawn(Clock::time_point deadline);
  void stopUnlocked(Seconds grace);
  void setHandle(std::optional<ServerHandle> handle);
  StackProbe::Answer challenge() const;
  void deleteRunRecord() const;

  const LaunchSpec spec_;
  const std::string secret_;
  const StackIdentity launcher_;
  const Verify verify_;
  const OthersNeedIt othersNeedIt_;
  const ServerTimings timings_;

  std::mutex operation_;
  mutable std::mutex handleMutex_;
  std::optional<ServerHandle> handle_;
};

}  // namespace kyr
