// The health challenge as the supervisor sends it: a fresh nonce to a
// service's /health route, naming the identity whose secret the answer must
// prove, judged by StackChallenge::verdict.
//
// Requests go straight to loopback (no proxy, no redirect followed, no
// cookies); the secret itself is never sent. Nothing here throws: a failed
// exchange is the verdict `down` without a body. Stateless; safe from any
// thread. Each call blocks its caller for at most `timeout`.
#pragma once

#include "Kyr/supervisor/LaunchSpec.h"
#include "Kyr/trust/StackHealth.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kyr {

struct StackProbe {
  StackProbe() = delete;

  struct Answer {
    StackVerdict verdict = StackVerdict::down();
    std::optional<std::string> body;
  };

  // The routine challenge time-out of the supervisor and its servers.
  static constexpr std::chrono::milliseconds routineTimeout{2000};

  static Answer challengeWithBody(const std::string& url, std::string_view secret,
                                  const std::optional<StackIdentity>& identity, std::chrono::milliseconds timeout);
  // For the launch spec's health URL and challenge identity.
  static Answer challengeWithBody(const LaunchSpec& spec, std::string_view secret, std::chrono::milliseconds timeout);
  static StackVerdict challenge(const LaunchSpec& spec, std::string_view secret, std::chrono::milliseconds timeout);
};

}  // namespace kyr
