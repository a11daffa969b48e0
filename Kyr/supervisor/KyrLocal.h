// Questions about a service that runs on a known HTTP port of this machine,
// for any stack home, answered from the home's run and launch records and
// what the kernel reports: to which home and role the port belongs, whether
// the recorded process really runs, where its log is; and stopping or
// starting that service under the stack's start lock. Stateless; the
// synchronous operations never fail.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/ProcessStamp.h"
#include "Kyr/supervisor/LaunchRecord.h"
#include "Kyr/supervisor/LaunchSpec.h"
#include "Kyr/trust/SignaturePolicy.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace kyr {

struct KyrLocal {
  KyrLocal() = delete;
  using Seconds = std::chrono::duration<double>;

  // The home of the single process listening on `port`, when its working
  // directory is a home's "kyr" folder that knows the port.
  static std::optional<KyrHome> locate(std::int64_t port);
  static std::optional<KyrHome> locate(std::int64_t port, pid_t pid,
                                       const std::optional<std::string>& workingDirectory);

  // The role whose run record, else launch record, names the port (Quib's
  // records first).
  static std::optional<LaunchSpec::Role> role(const KyrHome& home, std::int64_t port);
  // The stamp of the recorded process of the port's role, when it runs the
  // recorded program.
  static std::optional<ProcessStamp> running(const KyrHome& home, std::int64_t port);
  // Whether a launch record of the port's role says how to start it.
  static bool startable(const KyrHome& home, std::int64_t port);
  // The log file the launch record names.
  static std::optional<std::string> log(const KyrHome& home, std::int64_t port);

  // Stops the running service of the port under the start lock (waited for
  // up to `lockWait`); false when nothing of the home runs there. Throws
  // RelaunchError busy, PrivateFileError.
  static bool stop(const KyrHome& home, std::int64_t port, Seconds grace, Seconds lockWait);

  // Starts the port's service again from its launch record (lock wait 10 s,
  // settling 1.5 s). The program must pass `policy`, and when it is the
  // home's installed program, the install check too. Throws RelaunchError,
  // PrivateFileError.
  static ProcessStamp start(const KyrHome& home, std::int64_t port, const StackIdentity& launcher,
                            const std::map<std::string, std::string>& inherited, const SignaturePolicy& policy);

 private:
  static std::optional<LaunchRecord> launch(const KyrHome& home, std::int64_t port);
};

// What a reset of a stack home removes: the installed program folder, the
// install record, the run folder, the leases and the layout record; the
// secrets, keys, configuration, data and models stay. Stateless.
struct KyrReset {
  KyrReset() = delete;

  // Those of the five paths that exist now (lstat), in removal order.
  static std::vector<std::filesystem::path> plan(const KyrHome& home);
  // Removes each existing path (a folder with its contents) while holding
  // the home's start lock, so that no launcher starts a service meanwhile.
  // Throws the first removal's error, or RelaunchError busy when the lock
  // stays held for 2 s.
  static void apply(const KyrHome& home, const std::vector<std::filesystem::path>& plan);
};

}  // namespace kyr
