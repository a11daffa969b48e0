// One process, named by its pid and its start time, so that a pid the
// system has handed to a new process is never mistaken for the old one.
//
// Run records, leases and busy marks carry stamps. In JSON a stamp is
// {"pid": n, "processStart": µs}; "processStart" is left out when absent,
// and a missing key or null reads as absent. Stamps are made and checked by
// ProcessProbe (Kyr/supervisor). Plain value.
#pragma once

#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kyr {

struct ProcessStamp {
  std::int32_t pid = 0;
  // Microseconds since the Unix epoch; absent stands for whatever process
  // has the pid.
  std::optional<std::uint64_t> processStart;

  void encode(platform::json::Encoder& out) const;
  static ProcessStamp decode(const platform::json::Decoder& in);

  friend bool operator==(const ProcessStamp&, const ProcessStamp&) = default;
};

}  // namespace kyr

template <>
struct std::hash<kyr::ProcessStamp> {
  std::size_t operator()(const kyr::ProcessStamp& stamp) const noexcept {
    std::size_t hash = std::hash<std::int32_t>{}(stamp.pid);
    hash = hash * 31 + (stamp.processStart ? 1 : 0);
    return hash * 31 + std::hash<std::uint64_t>{}(stamp.processStart.value_or(0));
  }
};
