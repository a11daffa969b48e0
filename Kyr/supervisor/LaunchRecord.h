// The launch record of a service, kyr/run/quib.launch.json or
// lattix.launch.json: the on-disk form of the LaunchSpec it was started
// from, written at every spawn beside the run record, so that a later
// process can see how the service on a port was started and start it again.
//
// Only recordable variables are written: a name that, upper-cased, ends in
// "_KEY", "_TOKEN", "_SECRET" or "_PASSWORD" is left out, and a relaunch
// filters the recorded environment through the inheritance rule again.
// JSON with the home's coder, keys sorted ("launcher" left out when
// absent), 0600 in a 0700 folder, replaced whole. Loading never fails: a
// missing, unreadable or mistyped file is no record. Plain value.
#pragma once

#include "Kyr/home/KyrPorts.h"
#include "Kyr/supervisor/LaunchSpec.h"
#include "Kyr/trust/StackIdentity.h"
#include "platform/json/CodecFwd.h"
#include "platform/time/Timestamp.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

struct LaunchRecord {
  using Environment = std::map<std::string, std::string>;

  LaunchSpec::Role role = LaunchSpec::Role::quib;
  std::string binary;
  std::vector<std::string> arguments;
  std::string workingDirectory;
  Environment environment;
  KyrPorts ports;
  std::string runRecord;
  std::string logFile;
  std::optional<StackIdentity> launcher;
  platform::time::Timestamp recordedAt;

  // The record of `spec`: its paths standardised, its recordable variables.
  static LaunchRecord of(const LaunchSpec& spec, const std::optional<StackIdentity>& launcher,
                         platform::time::Timestamp recordedAt);

  // Whether a variable of this name may be written into a record.
  static bool isRecordable(std::string_view name);
  static Environment recordable(const Environment& environment);

  // The record's file beside a run record: quib.json gives quib.launch.json.
  static std::filesystem::path url(const std::filesystem::path& runRecord);

  // Writes the record to `file` (folder 0700, file 0600, atomic). Throws
  // PrivateFileError or EncodeError; the previous file then stays whole.
  void write(const std::filesystem::path& file) const;

  // The record at `file`, or nothing.
  static std::optional<LaunchRecord> load(const std::filesystem::path& file);

  // The launch spec that starts the recorded service again: the inherited part of
  // `inherited` with the recorded variables over it (each name must still
  // pass the inheritance rule or be one the stack sets itself), no
  // challenge.
  LaunchSpec spec(const Environment& inherited) const;

  void encode(platform::json::Encoder& out) const;
  static LaunchRecord decode(const platform::json::Decoder& in);
  friend bool operator==(const LaunchRecord&, const LaunchRecord&) = default;
};

}  // namespace kyr
