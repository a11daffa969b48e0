#include "Kyr/supervisor/ManagedServerError.h"

namespace kyr {
namespace {

std::string withTail(std::string head, const std::string& tail) {
  if (!tail.empty()) head += ":\n" + tail;
  return head;
}

}  // namespace

ManagedServerError ManagedServerError::notBuilt(std::string path) {
  return ManagedServerError(Kind::notBuilt, "no executable at " + path, path);
}

ManagedServerError ManagedServerError::portInUse(std::int64_t port, StackVerdict verdict) {
  ManagedServerError error(
      Kind::portInUse,
      "port " + std::to_string(port) + " is held by something that isn't this app's stack (" + describe(verdict) + ")",
      describe(verdict));
  error.port_ = port;
  return error;
}

ManagedServerError ManagedServerError::sharedServerUnproven(LaunchSpec::Role role, std::vector<StackIdentity> holders) {
  std::string names;
  for (const auto& holder : holders) names += (names.empty() ? "" : ", ") + holder.displayName();
  ManagedServerError error(Kind::sharedServerUnproven,
                           "the shared " + std::string(LaunchSpec::displayName(role)) +
                               " can't prove this app's secret and " + names + " still use it",
                           names);
  error.holders_ = std::move(holders);
  return error;
}

ManagedServerError ManagedServerError::spawnFailed(std::string reason) {
  return ManagedServerError(Kind::spawnFailed, "couldn't start: " + reason, reason);
}

ManagedServerError ManagedServerError::exited(std::string logTail) {
  return ManagedServerError(Kind::exited, withTail("exited during startup", logTail), logTail);
}

ManagedServerError ManagedServerError::timedOut(std::string logTail) {
  return ManagedServerError(Kind::timedOut, withTail("didn't become healthy in time", logTail), logTail);
}

ManagedServerError ManagedServerError::signature(std::string text) {
  return ManagedServerError(Kind::signature, text, text);
}

std::string ManagedServerError::describe(const StackVerdict& verdict) {
  switch (verdict.kind()) {
    case StackVerdict::Kind::ours:
      return "ours(contract: " + std::to_string(*verdict.contract()) + ")";
    case StackVerdict::Kind::down:
      return "down";
    case StackVerdict::Kind::stale:
      return "stale";
    case StackVerdict::Kind::open:
      return "open";
  }
  return "down";
}

}  // namespace kyr
