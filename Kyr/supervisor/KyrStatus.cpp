#include "Kyr/supervisor/KyrStatus.h"

namespace kyr {
namespace {

using Kind = KyrStatus::ServerDetail::State::Kind;
using Phase = KyrStatus::Phase;

std::string unhealthyText(const KyrStatus::ServerDetail& detail) {
  return std::string(LaunchSpec::displayName(detail.role)) + ": " + detail.state.reason;
}

std::string stoppedText(const KyrStatus::ServerDetail& detail) {
  std::string text = std::string(LaunchSpec::displayName(detail.role)) + " is stopped";
  if (detail.detail) text += " \u2014 " + *detail.detail;
  return text;
}

}  // namespace

KyrStatus::ServerDetail KyrStatus::ServerDetail::stopped(LaunchSpec::Role role, KyrPorts ports,
                                                         std::filesystem::path logFile,
                                                         std::optional<std::string> detail) {
  ServerDetail stopped;
  stopped.role = role;
  stopped.ports = ports;
  stopped.logFile = std::move(logFile);
  stopped.detail = std::move(detail);
  return stopped;
}

std::string KyrStatus::installSummary() const { return install ? install->summary() : "Not installed"; }

KyrStatus::Phase KyrStatus::phaseOf(const ServerDetail& quib, const ServerDetail& lattix, bool installed,
                                    const std::optional<std::string>& installing,
                                    const std::optional<std::string>& problem) {
  if (installing) return {Phase::Kind::installing, installing};
  Kind q = quib.state.kind;
  Kind l = lattix.state.kind;
  switch (q) {
    case Kind::unhealthy:
      if (l == Kind::starting || l == Kind::up) return {Phase::Kind::degraded, unhealthyText(quib)};
      return {Phase::Kind::down, unhealthyText(quib)};
    case Kind::up:
      if (l == Kind::stopped) return {Phase::Kind::degraded, stoppedText(lattix)};
      if (l == Kind::starting) return {Phase::Kind::starting, std::nullopt};
      if (l == Kind::up) return {Phase::Kind::up, std::nullopt};
      return {Phase::Kind::degraded, unhealthyText(lattix)};
    case Kind::starting:
      if (l == Kind::unhealthy) return {Phase::Kind::degraded, unhealthyText(lattix)};
      return {Phase::Kind::starting, std::nullopt};
    case Kind::stopped:
      break;
  }
  if (l == Kind::up) return {Phase::Kind::degraded, stoppedText(quib)};
  if (l == Kind::starting) return {Phase::Kind::starting, std::nullopt};
  if (l == Kind::unhealthy) return {Phase::Kind::down, unhealthyText(lattix)};
  std::optional<std::string> text = problem ? problem : quib.detail ? quib.detail : lattix.detail;
  return {installed ? Phase::Kind::down : Phase::Kind::notInstalled, text};
}

}  // namespace kyr
