// One snapshot of the local stack as a supervisor sees it: an overall
// phase, one detail per service, Lattix's embedder state, who else holds
// the stack, whether this supervisor holds its lease, and the install
// state. The phase is derived from the two details by phase() alone.
// Plain values; never serialised.
#pragma once

#include "Kyr/home/KyrInstallRecord.h"
#include "Kyr/home/KyrPorts.h"
#include "Kyr/supervisor/LattixEmbedderState.h"
#include "Kyr/supervisor/LaunchSpec.h"
#include "Kyr/trust/StackIdentity.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kyr {

struct KyrStatus {
  struct Phase {
    enum class Kind { notInstalled, installing, degraded, down, starting, up };
    Kind kind = Kind::down;
    // The text of notInstalled, degraded and down, the step of installing.
    std::optional<std::string> text;

    bool isUp() const noexcept { return kind == Kind::up; }
    friend bool operator==(const Phase&, const Phase&) = default;
  };

  struct ServerDetail {
    struct State {
      enum class Kind { unhealthy, stopped, starting, up };
      Kind kind = Kind::stopped;
      std::string reason;  // of unhealthy

      static State unhealthy(std::string reason) { return {Kind::unhealthy, std::move(reason)}; }
      static State stopped() { return {Kind::stopped, {}}; }
      static State starting() { return {Kind::starting, {}}; }
      static State up() { return {Kind::up, {}}; }
      friend bool operator==(const State&, const State&) = default;
    };

    LaunchSpec::Role role = LaunchSpec::Role::quib;
    State state;
    std::optional<std::int32_t> pid;
    std::optional<platform::time::Timestamp> startedAt;
    KyrPorts ports;
    std::optional<std::string> binary;
    bool adopted = false;
    std::optional<StackIdentity> launchedBy;
    bool verified = false;
    std::optional<std::int64_t> contract;
    std::optional<std::string> detail;
    std::filesystem::path logFile;

    // A detail of a role that is not running.
    static ServerDetail stopped(LaunchSpec::Role role, KyrPorts ports, std::filesystem::path logFile,
                                std::optional<std::string> detail = std::nullopt);
    bool isUp() const noexcept { return state.kind == State::Kind::up; }
    std::string_view id() const noexcept { return LaunchSpec::rawValue(role); }
    friend bool operator==(const ServerDetail&, const ServerDetail&) = default;
  };

  Phase phase;
  ServerDetail quib;
  ServerDetail lattix;
  std::optional<LattixEmbedderState> embedder;
  std::vector<StackIdentity> sharedWith;
  bool holdsLease = false;
  std::optional<KyrInstallRecord> install;
  std::optional<std::string> installProblem;
  std::int64_t contract = 0;

  bool isUp() const noexcept { return phase.isUp(); }
  // Quib first, then Lattix.
  std::vector<ServerDetail> servers() const { return {quib, lattix}; }
  const ServerDetail& detail(LaunchSpec::Role role) const { return role == LaunchSpec::Role::quib ? quib : lattix; }
  // The install record's summary, or "Not installed".
  std::string installSummary() const;

  // The overall phase from the two details (first matching rule wins): an
  // installing step overrides everything; an unhealthy or stopped service
  // degrades or downs the stack, with texts such as "Quib: <reason>" and
  // "Lattix is stopped — <detail>".
  static Phase phaseOf(const ServerDetail& quib, const ServerDetail& lattix, bool installed,
                       const std::optional<std::string>& installing, const std::optional<std::string>& problem);

  friend bool operator==(const KyrStatus&, const KyrStatus&) = default;
};

}  // namespace kyr
