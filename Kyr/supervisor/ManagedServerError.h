// Why a service role could not be kept, adopted or started.
#pragma once

#include "Kyr/supervisor/LaunchSpec.h"
#include "Kyr/trust/StackHealth.h"
#include "Kyr/trust/StackIdentity.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kyr {

class ManagedServerError : public std::runtime_error {
 public:
  enum class Kind { notBuilt, portInUse, sharedServerUnproven, spawnFailed, exited, timedOut, signature };

  // "no executable at <path>"
  static ManagedServerError notBuilt(std::string path);
  // "port <port> is held by something that isn't this app's stack (<verdict>)"
  static ManagedServerError portInUse(std::int64_t port, StackVerdict verdict);
  // "the shared <Quib|Lattix> can't prove this app's secret and <holders> still use it"
  static ManagedServerError sharedServerUnproven(LaunchSpec::Role role, std::vector<StackIdentity> holders);
  // "couldn't start: <reason>"
  static ManagedServerError spawnFailed(std::string reason);
  // "exited during startup", then ":\n" and the log tail when there is one
  static ManagedServerError exited(std::string logTail);
  // "didn't become healthy in time", then ":\n" and the log tail when there is one
  static ManagedServerError timedOut(std::string logTail);
  // The program check's own text.
  static ManagedServerError signature(std::string text);

  // A verdict in its plain form: "down", "stale", "open", "ours(contract: 1)".
  static std::string describe(const StackVerdict& verdict);

  Kind kind() const noexcept { return kind_; }
  // The path, reason, log tail or text of the case.
  const std::string& text() const noexcept { return text_; }
  std::int64_t port() const noexcept { return port_; }
  const std::vector<StackIdentity>& holders() const noexcept { return holders_; }

 private:
  ManagedServerError(Kind kind, const std::string& description, std::string text)
      : std::runtime_error(description), kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::int64_t port_ = 0;
  std::vector<StackIdentity> holders_;
};

}  // namespace kyr
