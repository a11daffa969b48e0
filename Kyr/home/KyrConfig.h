// The stack's configuration file, kyr/config.json: the two services' ports,
// their data directories and Lattix's graph-extraction backend.
//
// Nothing requires the file. Loading never fails and never logs: a missing,
// unreadable or malformed file (either top-level object missing, a value of
// another type) reads as the empty configuration, where every setting takes
// its default: the planned ports (KyrPortPlan) and the data directories in
// the stack's folder. Each port falls back on its own. The file is read
// afresh by every party that needs it; write() replaces it whole (0600, in a
// 0700 folder) with the home's coder, so readers see the old or the new file.
//
//   {"lattix": {"httpPort": 9100}, "quib": {}}
//
// Plain value; safe to share between threads.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrPorts.h"
#include "Kyr/supervisor/LaunchSpec.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kyr {

struct KyrConfig {
  // One service's settings; absent means the default. Only Lattix's
  // graphBackend is ever read.
  struct Server {
    std::optional<std::int64_t> httpPort;
    std::optional<std::int64_t> grpcPort;
    std::optional<std::string> dataDir;
    std::optional<std::string> graphBackend;

    void encode(platform::json::Encoder& out) const;
    static Server decode(const platform::json::Decoder& in);
    friend bool operator==(const Server&, const Server&) = default;
  };

  Server quib;
  Server lattix;

  // The configuration in the home's kyr/config.json.
  static KyrConfig load(const KyrHome& home);
  // The configuration in `file`; the empty one when it cannot be read or
  // decoded.
  static KyrConfig load(const std::filesystem::path& file);

  // Writes this configuration to the home's kyr/config.json, creating kyr/
  // when missing. Both objects are always written, absent fields left out.
  // Throws PrivateFileError or EncodeError; the old file then stays.
  void write(const KyrHome& home) const;

  // Configured ports, each falling back on its own to the planned one.
  KyrPorts quibPorts() const;
  KyrPorts lattixPorts() const;
  KyrPorts ports(LaunchSpec::Role role) const;

  // The configured data directory (tilde expanded; a relative path taken
  // from the working directory, unchecked) when present and not empty, else
  // the default one in the home's stack folder.
  std::filesystem::path quibDataDirectory(const KyrHome& home) const;
  std::filesystem::path lattixDataDirectory(const KyrHome& home) const;

  void encode(platform::json::Encoder& out) const;
  static KyrConfig decode(const platform::json::Decoder& in);
  friend bool operator==(const KyrConfig&, const KyrConfig&) = default;
};

}  // namespace kyr
