// Checks bearer access tokens against the hosted account backend and
// remembers each valid one for its lifetime.
//
// validate(token): a cached user whose entry has not expired is returned
// at once. Otherwise the backend's settings are read from the environment
// (SUPABASE_URL and SUPABASE_ANON_KEY; either missing or empty: 503 "Auth
// service not configured"), and GET <url>/auth/v1/user is sent with the
// headers "apikey" and "Authorization: Bearer <token>", timing out after
// 10 s. No answer: 401 "Auth validation unreachable — retry"; anything but
// 200 with a JSON object whose "id" is a string: 401 "Invalid or expired
// access token". The user id is the id in upper case when it is a UUID,
// else as received; the display name is user_metadata.display_name when it
// is a string. The entry is kept until 60 s before the token's own "exp"
// (read from its payload, signature unchecked: the backend has just
// vouched for it), or 300 s when that cannot be read. At most 512 entries:
// a full table first drops expired entries, then everything.
//
// Failures are http::server::HttpError. Thread-safe: the table is read and
// written under its lock; the backend is asked outside it.
#pragma once

#include "Kyr/home/KyrHome.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quib {

class TokenValidator {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using EnvironmentSource = std::function<kyr::KyrHome::Environment()>;

  struct ValidatedUser {
    std::string userId;
    std::optional<std::string> displayName;
    std::chrono::system_clock::time_point expiresAt;
  };

  static constexpr std::size_t cacheLimit = 512;

  explicit TokenValidator(EnvironmentSource environment = &kyr::KyrHome::processEnvironment,
                          Clock now = &std::chrono::system_clock::now);

  ValidatedUser validate(const std::string& token);

  // Until when a validation of `token` may be reused, from `now`.
  static std::chrono::system_clock::time_point expiry(const std::string& token,
                                                      std::chrono::system_clock::time_point now);

 private:
  ValidatedUser ask(const std::string& token) const;

  EnvironmentSource environment_;
  Clock now_;
  std::mutex mutex_;
  std::map<std::string, ValidatedUser> cache_;
};

}  // namespace quib
