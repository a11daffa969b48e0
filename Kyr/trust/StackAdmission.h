// The decision on one request to a service: admitted (with the identity
// whose secret it presented, or none on an open stack), or refused because
// the request did not come over loopback (answered 421) or presented no known
// secret (answered 401). Immutable value.
#pragma once

#include "Kyr/trust/StackIdentity.h"

#include <optional>

namespace kyr {

class StackAdmission {
 public:
  enum class Kind { admitted, notLoopback, badSecret };

  static StackAdmission admitted(std::optional<StackIdentity> identity) {
    return StackAdmission(Kind::admitted, std::move(identity));
  }
  static StackAdmission notLoopback() { return StackAdmission(Kind::notLoopback, std::nullopt); }
  static StackAdmission badSecret() { return StackAdmission(Kind::badSecret, std::nullopt); }

  Kind kind() const noexcept { return kind_; }
  bool isAdmitted() const noexcept { return kind_ == Kind::admitted; }
  // The identity admitted; nothing for refusals and on an open stack.
  const std::optional<StackIdentity>& identity() const noexcept { return identity_; }
  // The admitted identity's app, when it is one.
  std::optional<KyrApp> app() const { return identity_ ? identity_->app() : std::nullopt; }
  // True only for a request admitted as the stack itself.
  bool isStack() const noexcept { return identity_ && identity_->isStack(); }

  friend bool operator==(const StackAdmission&, const StackAdmission&) = default;

 private:
  StackAdmission(Kind kind, std::optional<StackIdentity> identity) : kind_(kind), identity_(std::move(identity)) {}

  Kind kind_;
  std::optional<StackIdentity> identity_;
};

}  // namespace kyr
