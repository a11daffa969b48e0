// The run record of a service process, kyr/run/quib.json or lattix.json:
// which process serves, from which program, on which ports, since when, and
// who launched it. It is how one app finds a server that another app
// started.
//
// Written whole (0600, in a 0700 folder) with the home's coder and read with
// its decoder; keys it does not know are ignored. Loading and removing never
// fail and never log: a missing, unreadable or undecodable record means no
// running server. A record describes a live server only while its process
// stamp names a running process that runs `binary`; the supervisor checks
// both before adopting or stopping it. Plain value.
#pragma once

#include "Kyr/home/KyrPorts.h"
#include "Kyr/home/ProcessStamp.h"
#include "Kyr/trust/StackIdentity.h"
#include "platform/json/CodecFwd.h"
#include "platform/time/Timestamp.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kyr {

struct RunRecord {
  // Who launched the server: an identity and its process.
  struct Launcher {
    StackIdentity identity;
    ProcessStamp process;

    void encode(platform::json::Encoder& out) const;
    static Launcher decode(const platform::json::Decoder& in);
    friend bool operator==(const Launcher&, const Launcher&) = default;
  };

  ProcessStamp process;
  // The server program's path as the kernel reported it for the process.
  std::string binary;
  KyrPorts ports;
  // Absent when the server was adopted rather than launched.
  std::optional<Launcher> launcher;
  platform::time::Timestamp startedAt;

  // The record at `file`, or nothing; never fails.
  static std::optional<RunRecord> load(const std::filesystem::path& file);

  // Stores the record at `file`, creating its folder (0700) when missing.
  // A stamp without a start time gets the one the kernel reports for its
  // pid, so that a reused pid is never taken for the recorded process.
  // Throws PrivateFileError or EncodeError; the old record then stays.
  void write(const std::filesystem::path& file) const;

  // Deletes the record at `file`; never fails.
  static void remove(const std::filesystem::path& file) noexcept;

  void encode(platform::json::Encoder& out) const;
  static RunRecord decode(const platform::json::Decoder& in);
  friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

}  // namespace kyr
