// The probe's client of Quib's HTTP API.
#pragma once

#include <optional>
#include <string>

#include "server/probe/EventStream.h"

namespace server::probe {

// Sends one request at a time to Quib on loopback, authenticated with a
// bearer token and the stack secret. Every reply status outside 200 to 299
// fails with ProbeError; transport failures throw http::TransferError. No
// operation retries.
//
// Paths are relative to `base`, without a leading slash ("v1/providers").
// Slashes separate path segments; a segment that holds outside text is
// escaped by the caller with http::percentEncodeSegment. Characters that may
// not stand in a URL path are escaped, so a path never adds a query.
//
// A plain value: copies share nothing. Not for concurrent use.
class QuibHTTP {
 public:
  // The sign-in reply.
  struct SignIn {
    std::string accessToken;
    std::string userId;
  };

  explicit QuibHTTP(std::string base, std::optional<std::string> token = std::nullopt,
                    std::optional<std::string> secret = std::nullopt);

  const std::string& base() const { return base_; }
  const std::optional<std::string>& token() const { return token_; }
  const std::optional<std::string>& secret() const { return secret_; }
  // When present, every request carries "Authorization: Bearer <token>".
  void setToken(std::optional<std::string> token) { token_ = std::move(token); }
  // When present, every request carries it in "X-Morvane-Secret".
  void setSecret(std::optional<std::string> secret) { secret_ = std::move(secret); }

  // The body of a 2xx reply to `method` on `path`, with "Content-Type:
  // application/json" when there is a body.
  std::string data(const std::string& path, const std::string& method,
                   const std::optional<std::string>& body = std::nullopt) const;

  // Posts {"email", "password"} to "v1/auth/sign-in" and reads the reply's
  // "access_token" and "user_id". A reply without them fails with the JSON
  // reader's error.
  SignIn signIn(const std::string& email, const std::string& password) const;

  // Posts `body` to `path` asking for server-sent events. Returns once the
  // reply head has arrived with a 2xx status; a non-2xx reply fails with
  // ProbeError carrying the body's lines joined without their breaks.
  EventStream events(const std::string& path, const std::string& body) const;

 private:
  std::string base_;
  std::optional<std::string> token_;
  std::optional<std::string> secret_;
};

}  // namespace server::probe
