// The health challenge: a client asks a service on /health to prove that it
// holds an identity's secret, without either side sending the secret.
//
// The client sends a fresh nonce (StackSecret::nonce()) and the identity it
// asks about (StackChallenge::headers). The service answers with a
// StackHealthAnswer (StackMode::healthAnswer): an HMAC proof over the nonce
// keyed with that identity's secret, when it holds the secret. The client
// judges the response with StackChallenge::verdict; only `ours` counts as
// the stack's own service.
//
// All of it is free of shared state and safe from any thread.
#pragma once

#include "Kyr/trust/StackIdentity.h"
#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kyr {

// The trust members of a /health answer. In JSON: "stack" ("open" or
// "proof"), "proof" and "app" (only with a proof), "contract", and "label"
// (when the home has one). Absent members are left out, never null; "stack"
// and "contract" are required when reading, and an "app" that names no
// identity fails the decoding.
struct StackHealthAnswer {
  std::string stack = {};
  std::optional<std::string> proof = std::nullopt;
  std::optional<StackIdentity> app = std::nullopt;
  std::int64_t contract = 0;
  std::optional<std::string> label = std::nullopt;

  void encode(platform::json::Encoder& out) const;
  static StackHealthAnswer decode(const platform::json::Decoder& in);
  friend bool operator==(const StackHealthAnswer&, const StackHealthAnswer&) = default;
};

// A client's judgement of a health answer.
class StackVerdict {
 public:
  enum class Kind {
    ours,   // the answer proves the expected secret; carries the contract
    down,   // no answer, or a status other than 200
    stale,  // an answer that proves nothing
    open,   // the service runs without a stack home
  };

  static StackVerdict ours(std::int64_t contract) { return StackVerdict(Kind::ours, contract); }
  static StackVerdict down() { return StackVerdict(Kind::down, 0); }
  static StackVerdict stale() { return StackVerdict(Kind::stale, 0); }
  static StackVerdict open() { return StackVerdict(Kind::open, 0); }

  Kind kind() const noexcept { return kind_; }
  bool isOurs() const noexcept { return kind_ == Kind::ours; }
  // The contract version of `ours`; nothing otherwise.
  std::optional<std::int64_t> contract() const {
    return kind_ == Kind::ours ? std::optional(contract_) : std::nullopt;
  }

  friend bool operator==(const StackVerdict&, const StackVerdict&) = default;

 private:
  StackVerdict(Kind kind, std::int64_t contract) : kind_(kind), contract_(contract) {}

  Kind kind_;
  std::int64_t contract_;
};

struct StackChallenge {
  StackChallenge() = delete;

  // The request headers of a challenge: "X-Morvane-Nonce" with `nonce` and,
  // when an identity (or app) is given, "X-Kyr-App" with its raw value.
  static std::map<std::string, std::string> headers(std::string_view nonce,
                                                    const std::optional<StackIdentity>& identity);

  // Judges a response: `status` is nothing when no response came, `body` the
  // response body; `nonce` is the one sent and `secret` the client's secret
  // for the identity it asked about. With an `expected` identity, an answer
  // whose "app" names another identity is stale. Reads the members straight
  // from the JSON object, so members the route adds beside them are ignored.
  static StackVerdict verdict(std::optional<int> status, std::optional<std::string_view> body,
                              std::string_view nonce, std::string_view secret,
                              const std::optional<StackIdentity>& expected);
};

}  // namespace kyr
