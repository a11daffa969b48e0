#include "Quib/api/AccountRecords.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

namespace {

constexpr std::array<std::string_view, 6> otpTypes{"signup",   "invite",       "magiclink",
                                                   "recovery", "email_change", "email"};
constexpr std::array<std::string_view, 2> resendTypes{"signup", "recovery"};

template <std::size_t N>
std::optional<std::string> typeRefusal(const std::string& type, const std::array<std::string_view, N>& valid,
                                       std::string_view kind) {
  if (std::find(valid.begin(), valid.end(), type) != valid.end()) return std::nullopt;
  std::string message = "Invalid " + std::string(kind) + " type '" + type + "'. Valid values: ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) message += ", ";
    message += valid[i];
  }
  return message;
}

}  // namespace

void SignInRequest::encode(Encoder& out) const { out.object().field("email", email).field("password", password); }

SignInRequest SignInRequest::decode(const Decoder& in) {
  auto object = in.object();
  SignInRequest request;
  request.email = object.required<std::string>("email");
  request.password = object.required<std::string>("password");
  return request;
}

void SignUpRequest::encode(Encoder& out) const { out.object().field("email", email).field("password", password); }

SignUpRequest SignUpRequest::decode(const Decoder& in) {
  auto object = in.object();
  SignUpRequest request;
  request.email = object.required<std::string>("email");
  request.password = object.required<std::string>("password");
  return request;
}

std::optional<std::string> VerifyRequest::refusal() const { return typeRefusal(type, otpTypes, "OTP"); }

void VerifyRequest::encode(Encoder& out) const {
  out.object().field("email", email).field("token", token).field("type", type);
}

VerifyRequest VerifyRequest::decode(const Decoder& in) {
  auto object = in.object();
  VerifyRequest request;
  request.email = object.required<std::string>("email");
  request.token = object.required<std::string>("token");
  request.type = object.required<std::string>("type");
  return request;
}

void RefreshRequest::encode(Encoder& out) const { out.object().field("refresh_token", refreshToken); }

RefreshRequest RefreshRequest::decode(const Decoder& in) {
  return RefreshRequest{in.object().required<std::string>("refresh_token")};
}

void ResetPasswordRequest::encode(Encoder& out) const { out.object().field("email", email); }

ResetPasswordRequest ResetPasswordRequest::decode(const Decoder& in) {
  return ResetPasswordRequest{in.object().required<std::string>("email")};
}

std::optional<std::string> ResendRequest::refusal() const { return typeRefusal(type, resendTypes, "code"); }

void ResendRequest::encode(Encoder& out) const { out.object().field("email", email).field("type", type); }

ResendRequest ResendRequest::decode(const Decoder& in) {
  auto object = in.object();
  ResendRequest request;
  request.email = object.required<std::string>("email");
  request.type = object.required<std::string>("type");
  return request;
}

SignOutRequest::Scope SignOutRequest::sessions() const noexcept {
  if (scope == "local") return Scope::local;
  if (scope == "others") return Scope::others;
  return Scope::global;
}

void SignOutRequest::encode(Encoder& out) const {
  out.object().field("refresh_token", refreshToken).field("scope", scope);
}

SignOutRequest SignOutRequest::decode(const Decoder& in) {
  auto object = in.object();
  SignOutRequest request;
  request.refreshToken = object.required<std::string>("refresh_token");
  request.scope = object.optional<std::string>("scope");
  return request;
}

void UpdatePasswordRequest::encode(Encoder& out) const { out.object().field("password", password); }

UpdatePasswordRequest UpdatePasswordRequest::decode(const Decoder& in) {
  return UpdatePasswordRequest{in.object().required<std::string>("password")};
}

void UpdateProfileRequest::encode(Encoder& out) const { out.object().field("displayName", displayName); }

UpdateProfileRequest UpdateProfileRequest::decode(const Decoder& in) {
  return UpdateProfileRequest{in.object().required<std::string>("displayName")};
}

void SignInResponse::encode(Encoder& out) const {
  out.object()
      .field("access_token", accessToken)
      .field("refresh_token", refreshToken)
      .field("expires_in", expiresIn)
      .field("user_id", userId);
}

SignInResponse SignInResponse::decode(const Decoder& in) {
  auto object = in.object();
  SignInResponse response;
  response.accessToken = object.required<std::string>("access_token");
  response.refreshToken = object.required<std::string>("refresh_token");
  response.expiresIn = object.required<double>("expires_in");
  response.userId = object.required<std::string>("user_id");
  return response;
}

void SignUpResponse::encode(Encoder& out) const {
  out.object()
      .field("user_id", userId)
      .field("email", email)
      .field("requires_confirmation", requiresConfirmation)
      .field("access_token", accessToken)
      .field("refresh_token", refreshToken)
      .field("expires_in", expiresIn)
      .field("expires_at", expiresAt);
}

SignUpResponse SignUpResponse::decode(const Decoder& in) {
  auto object = in.object();
  SignUpResponse response;
  response.userId = object.required<std::string>("user_id");
  response.email = object.optional<std::string>("email");
  response.requiresConfirmation = object.required<bool>("requires_confirmation");
  response.accessToken = object.optional<std::string>("access_token");
  response.refreshToken = object.optional<std::string>("refresh_token");
  response.expiresIn = object.optional<double>("expires_in");
  response.expiresAt = object.optional<double>("expires_at");
  return response;
}

}  // namespace quib
