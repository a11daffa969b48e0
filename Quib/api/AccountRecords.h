// The bodies of the chat service's account routes (sign-in, sign-up,
// verification, refresh, password reset and update, code resend, sign-out,
// profile update) and the two answers that carry a session or a user.
//
// Keys are matched exactly and written in the order below; keys outside a
// record's list are ignored; every member is required except
// SignOutRequest's "scope" and SignUpResponse's session members and
// "email", which are written only when present. The profile body's key is
// the camel-case "displayName". Decoding failures are
// platform::json::DecodeError; the routes check "type" afterwards
// (`refusal`). Plain values.
#pragma once

#include "platform/json/CodecFwd.h"

#include <optional>
#include <string>

namespace quib {

#define QUIB_ACCOUNT_CODING(Record)                \
  void encode(platform::json::Encoder& out) const; \
  static Record decode(const platform::json::Decoder& in);

// "email", "password": the body of sign-in and of sign-up.
struct SignInRequest {
  std::string email;
  std::string password;
  QUIB_ACCOUNT_CODING(SignInRequest)
};

struct SignUpRequest {
  std::string email;
  std::string password;
  QUIB_ACCOUNT_CODING(SignUpRequest)
};

// "email", "token", "type".
struct VerifyRequest {
  std::string email;
  std::string token;
  std::string type;

  // "Invalid OTP type '<type>'. Valid values: signup, invite, magiclink,
  // recovery, email_change, email" unless `type` is one of those six
  // (exactly); nothing otherwise.
  std::optional<std::string> refusal() const;
  QUIB_ACCOUNT_CODING(VerifyRequest)
};

// "refresh_token".
struct RefreshRequest {
  std::string refreshToken;
  QUIB_ACCOUNT_CODING(RefreshRequest)
};

// "email".
struct ResetPasswordRequest {
  std::string email;
  QUIB_ACCOUNT_CODING(ResetPasswordRequest)
};

// "email", "type".
struct ResendRequest {
  std::string email;
  std::string type;

  // "Invalid code type '<type>'. Valid values: signup, recovery" unless
  // `type` is "signup" or "recovery"; nothing otherwise.
  std::optional<std::string> refusal() const;
  QUIB_ACCOUNT_CODING(ResendRequest)
};

// "refresh_token", "scope" (optional).
struct SignOutRequest {
  enum class Scope { local, others, global };

  std::string refreshToken;
  std::optional<std::string> scope;

  // Which sessions end: "local" this one, "others" the user's other ones,
  // anything else (absent included; the match is case-sensitive) all.
  Scope sessions() const noexcept;
  QUIB_ACCOUNT_CODING(SignOutRequest)
};

// "password".
struct UpdatePasswordRequest {
  std::string password;
  QUIB_ACCOUNT_CODING(UpdatePasswordRequest)
};

// "displayName".
struct UpdateProfileRequest {
  std::string displayName;
  QUIB_ACCOUNT_CODING(UpdateProfileRequest)
};

// "access_token", "refresh_token", "expires_in", "user_id" (upper-case UUID).
struct SignInResponse {
  std::string accessToken;
  std::string refreshToken;
  double expiresIn = 0;
  std::string userId;
  QUIB_ACCOUNT_CODING(SignInResponse)
};

// "user_id", "email", "requires_confirmation", "access_token",
// "refresh_token", "expires_in", "expires_at".
struct SignUpResponse {
  std::string userId;
  std::optional<std::string> email;
  bool requiresConfirmation = false;
  std::optional<std::string> accessToken;
  std::optional<std::string> refreshToken;
  std::optional<double> expiresIn;
  std::optional<double> expiresAt;
  QUIB_ACCOUNT_CODING(SignUpResponse)
};

#undef QUIB_ACCOUNT_CODING

}  // namespace quib
