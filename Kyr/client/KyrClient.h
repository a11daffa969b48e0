// The small HTTP client through which an app of the stack, or the stack
// itself, talks to the two local services over loopback.
//
// It takes both services' base URLs from the stack's config.json (read once,
// at construction), presents the identity's stack secret on every request,
// refuses to send anything to a host that is not this machine, and turns the
// services' answers into typed results or into KyrClientError. The secret is
// read from the home anew for every request and only ever sent to
// 127.0.0.1; redirects are never followed, no proxy is used and nothing is
// cached. A missing secret is no error: requests then go out without it.
//
// An immutable value: copy it freely and use it from any number of threads
// at once. Every operation blocks its caller until its answer is read
// (requests time out after 5 s).
#pragma once

#include "Kyr/client/KyrClientError.h"
#include "Kyr/client/KyrStats.h"
#include "Kyr/home/KyrConfig.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/supervisor/LattixEmbedderState.h"
#include "Kyr/trust/StackHealth.h"
#include "Kyr/trust/StackIdentity.h"
#include "http/client/Request.h"
#include "platform/json/Json.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kyr {

class KyrClient {
 public:
  using Seconds = std::chrono::duration<double>;
  // Amends an outgoing request with credentials; may be called from any
  // thread at once.
  using Signer = std::function<void(http::Request&)>;

  struct Health {
    StackVerdict quib = StackVerdict::down();
    StackVerdict lattix = StackVerdict::down();
  };
  struct LattixHealth {
    StackVerdict verdict = StackVerdict::down();
    std::optional<LattixEmbedderState> embedder;
  };

  // Reads kyr/config.json when no configuration is given. A signer given
  // here replaces the default one (the secret header) entirely.
  KyrClient(StackIdentity identity, KyrHome home, std::optional<KyrConfig> config = std::nullopt,
            Signer sign = nullptr);

  const StackIdentity& identity() const noexcept { return identity_; }
  const KyrHome& home() const noexcept { return home_; }
  const std::optional<KyrApp>& app() const noexcept { return identity_.app(); }
  const std::string& quibBaseURL() const noexcept { return quibBaseURL_; }
  const std::string& lattixBaseURL() const noexcept { return lattixBaseURL_; }

  // The health challenge of Quib, then of Lattix; (down, down) without a
  // secret, and nothing is sent then. Never fails.
  Health health(Seconds timeout) const;
  // Lattix's challenge with the embedder state of its answer. Never fails.
  LattixHealth lattixHealth(Seconds timeout) const;
  // Lattix's GET v1/stats. Throws KyrClientError.
  KyrStats stats() const;
  // Quib's GET v1/lattixs, its "nodes" in order. Throws KyrClientError.
  std::vector<KyrLattixNode> lattixs() const;

  // --- Quib's local models ---------------------------------------------------
  // The state of each model Quib reports for `entries` (asked 16 ids at a
  // time, batch after batch), with the catalogue's entry of each id.
  std::vector<KyrModelState> models(const std::vector<KyrModels::Entry>& entries) const;
  void download(const std::string& model) const;
  void warm(const std::string& model, bool load) const;
  void remove(const std::string& model) const;

  // Checks that the request goes to loopback, signs it, sends it and
  // returns the body of a 2xx answer. Throws KyrClientError.
  std::string perform(http::Request request) const;

  // GET `url` through perform, the body decoded with the home's decoder.
  template <class Record>
  Record get(const std::string& url) const {
    http::Request request;
    request.url = url;
    std::string body = perform(std::move(request));
    try {
      return platform::json::decode<Record>(body, KyrHome::decoder());
    } catch (const std::exception& error) {
      throw KyrClientError::decoding(error.what());
    }
  }

  // The identity's secret as the home holds it now, or nothing (a secret
  // that cannot be read counts as none).
  std::optional<std::string> secretForChallenge() const;

  // The host of `url` as it spells it ("[::1]" keeps its brackets), or
  // nothing when it has none.
  static std::optional<std::string> hostOf(std::string_view url);

 private:
  void command(const std::string& route, const nlohmann::json& body) const;

  StackIdentity identity_;
  KyrHome home_;
  std::string quibBaseURL_;
  std::string lattixBaseURL_;
  Signer sign_;
};

}  // namespace kyr
