// What the kernel says about a process: whether a pid is alive, when the
// process started, which program it runs, in which folder, and which
// processes listen on a TCP port.
//
// On Linux the start time comes from /proc/<pid>/stat (field 22, in clock
// ticks after boot) and the boot time in /proc/stat ("btime"), and is given
// in microseconds since the Unix epoch; the program from /proc/<pid>/exe.
// A pid is alive when signal 0 reaches it or is refused only for lack of
// permission (EPERM), unless it has exited and only waits to be reaped.
// Listening sockets come from /proc/net/tcp and /proc/net/tcp6 (state
// LISTEN), matched to processes through the socket inodes of
// /proc/<pid>/fd. Nothing here throws: every failure is an absent value
// or false. Stateless; safe from any thread.
#pragma once

#include "Kyr/home/ProcessStamp.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>

namespace kyr {

struct ProcessProbe {
  ProcessProbe() = delete;

  // The stamp of the calling process, its start time included.
  static ProcessStamp current();

  // True when `pid` is at least 1, a signal-0 probe succeeds or fails with
  // EPERM, and the process has not ended (an exited process that waits to
  // be reaped is not alive).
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
  // (invalid UTF-8 repaired; a program file replaced since the start is
  // still named by its path), or nothing when it reports none.
  static std::optional<std::string> executablePath(pid_t pid);

  // The process's current working directory; nothing when `pid` is below 1
  // or the kernel reports none.
  static std::optional<std::string> workingDirectory(pid_t pid);

  // The pids of the processes that hold a listening TCP socket (IPv4 or
  // IPv6) on `port`; empty when none can be seen.
  static std::set<pid_t> listeningPIDs(std::int64_t port);

  // The file's status-change time in microseconds since the epoch (links
  // followed); nothing when it cannot be examined.
  static std::optional<std::uint64_t> changeTime(const std::filesystem::path& file);

  // `file` with every symbolic link resolved, dot segments removed and no
  // trailing "/" (the root stays "/"). A path that cannot be resolved
  // entirely keeps its unresolved rest.
  static std::string resolvedPath(const std::filesystem::path& file);
};

}  // namespace kyr
