// What the kernel says about a process: whether a pid is alive, when the
// process started, which program it runs.
//
// On Linux the start time comes from /proc/<pid>/stat (field 22, in clock
// ticks after boot) and the boot time in /proc/stat ("btime"), and is given
// in microseconds since the Unix epoch; the program from /proc/<pid>/exe.
// A pid is alive when signal 0 reaches it or is refused only for lack of
// permission (EPERM). Nothing here throws: every failure is an absent value
// or false. Stateless; safe from any thread.
#pragma once

#include "Kyr/home/ProcessStamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace kyr {

struct ProcessProbe {
  ProcessProbe() = delete;

  // The stamp of the calling process, its start time included.
  static ProcessStamp current();

  // True when `pid` is at least 1 and a signal-0 probe succeeds or fails
  // with EPERM.
  static bool isAlive(pid_t pid);

  // The process's start in microseconds since the Unix epoch; nothing when
  // `pid` is below 1 or the kernel's record cannot be read in full.
  static std::optional<std::uint64_t> startTime(pid_t pid);

  // Nothing when `pid` is not alive; otherwise its stamp, without a start
  // time when none can be read.
  static std::optional<ProcessStamp> stamp(pid_t pid);

  // False when the stamp's pid is not alive; true when the stamp has no
  // start time; otherwise true only when the pid's start time reads exactly
  // as recorded.
  static bool isRunning(const ProcessStamp& stamp);

  // `stamp` with the start time its pid has now when it records none and
  // the pid is alive; otherwise `stamp` unchanged. Writers of run records
  // and leases complete their stamps this way, so that a reused pid is
  // never taken for the recorded process.
  static ProcessStamp withStartTime(const ProcessStamp& stamp);

  // The path of the program the process runs, as the kernel reports it
  // (invalid UTF-8 repaired), or nothing when it reports none.
  static std::optional<std::string> executablePath(pid_t pid);
};

}  // namespace kyr
