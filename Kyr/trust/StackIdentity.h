// Who a secret, lease, run, install or layout record belongs to: the stack
// itself or one app of the stack.
//
// The raw value is "kyr" for the stack and the app's name for an app (no app
// may be named "kyr", so the raw value tells the case). It names the
// identity's secret file and leases, and is the value of the "X-Kyr-App"
// header. Identities compare, hash and sort by raw value. A KyrApp converts
// to its identity implicitly, so every operation taking an identity also
// takes an app. Immutable value.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "platform/json/CodecFwd.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kyr {

class KyrHome;

class StackIdentity {
 public:
  static constexpr std::string_view stackRawValue = "kyr";

  // The stack itself.
  static StackIdentity stack();
  // One app of the stack.
  StackIdentity(KyrApp app);

  // "kyr" gives the stack, a valid app name the app, anything else nothing.
  // No trimming, no case folding.
  static std::optional<StackIdentity> fromRawValue(std::string_view rawValue);
  // A header's value, trimmed of white space and line breaks and lower-cased,
  // then read as fromRawValue. Nothing for an absent header.
  static std::optional<StackIdentity> fromHeader(std::optional<std::string_view> value);

  const std::string& rawValue() const noexcept { return rawValue_; }
  const std::string& description() const noexcept { return rawValue_; }
  const std::string& fileName() const noexcept { return rawValue_; }

  bool isStack() const noexcept { return !app_; }
  // The app of an app identity; nothing for the stack.
  const std::optional<KyrApp>& app() const noexcept { return app_; }

  // "Morvane Intelligence Index" for the stack, the capitalised name for an
  // app.
  std::string displayName() const;
  // As displayName(), but an app's name as registered in `home`'s lane.
  std::string displayName(const KyrHome& home) const;

  // In JSON an identity is its raw value; reading any other string fails as
  // corrupted data: "<string> names no stack identity".
  void encode(platform::json::Encoder& out) const;
  static StackIdentity decode(const platform::json::Decoder& in);

  friend bool operator==(const StackIdentity& a, const StackIdentity& b) noexcept {
    return a.rawValue_ == b.rawValue_;
  }
  friend auto operator<=>(const StackIdentity& a, const StackIdentity& b) noexcept {
    return a.rawValue_ <=> b.rawValue_;
  }

 private:
  StackIdentity() = default;

  std::optional<KyrApp> app_;
  std::string rawValue_;
};

inline std::ostream& operator<<(std::ostream& out, const StackIdentity& identity) {
  return out << identity.rawValue();
}

}  // namespace kyr

template <>
struct std::hash<kyr::StackIdentity> {
  std::size_t operator()(const kyr::StackIdentity& identity) const noexcept {
    return std::hash<std::string>{}(identity.rawValue());
  }
};
