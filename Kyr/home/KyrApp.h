// The name of an app of the stack.
//
// A KyrApp never holds an invalid name: 2 to 32 bytes, a lower-case ASCII
// letter first, then lower-case ASCII letters or digits, and never "kyr" (the
// stack's own identity). The name names the app's secret file, folder, lane
// and leases in the stack home. Apps compare, hash and sort by name (byte
// order). Immutable value; the constants are created once, safely under
// concurrent first use.
#pragma once

#include "platform/json/CodecFwd.h"

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

class KyrHome;

class KyrApp {
 public:
  // The rule, without the reserved name, as a regular expression (published
  // for others; the check itself does not use it).
  static constexpr std::string_view namePattern = "^[a-z][a-z0-9]{1,31}$";

  static bool isValidName(std::string_view name) noexcept;

  // An app from a name, or nothing when the name is not valid.
  static std::optional<KyrApp> fromRawValue(std::string_view name);

  // An app from an HTTP header's value: trimmed of white space and line
  // breaks, fully lower-cased, then validated. Nothing for an absent header
  // or an invalid result.
  static std::optional<KyrApp> fromHeader(std::optional<std::string_view> value);

  // An app from a name taken exactly as given. Throws KyrHomeError
  // reservedName for "kyr", invalidAppName for any other invalid name.
  static KyrApp named(std::string_view name);

  // An app named in the program's own code; an invalid literal is a
  // programming error that stops the program.
  template <std::size_t N>
  explicit KyrApp(const char (&literal)[N]) : name_(literal, N - 1) {
    if (!isValidName(name_)) std::abort();
  }

  // The known apps. allCases() are the apps that provisioning prepares a
  // secret and a lane for: morvane, ormick, nalo, in this order; tamber (the
  // phone companion) is known but not one of them.
  static const KyrApp& morvane();
  static const KyrApp& ormick();
  static const KyrApp& nalo();
  static const KyrApp& tamber();
  static const std::vector<KyrApp>& allCases();

  const std::string& rawValue() const noexcept { return name_; }
  const std::string& description() const noexcept { return name_; }

  // The name with its first letter upper-cased: "nalo" gives "Nalo".
  std::string displayName() const;

  // The display name registered in `home`'s lane for this app (as stored,
  // even when empty), else displayName(). Never fails.
  std::string displayName(const KyrHome& home) const;

  // In JSON an app is a string, its name; reading a string that is not a
  // valid name fails as corrupted data.
  void encode(platform::json::Encoder& out) const;
  static KyrApp decode(const platform::json::Decoder& in);

  friend bool operator==(const KyrApp&, const KyrApp&) = default;
  friend auto operator<=>(const KyrApp&, const KyrApp&) = default;

 private:
  struct Checked {};
  KyrApp(Checked, std::string name) : name_(std::move(name)) {}

  std::string name_;
};

inline std::ostream& operator<<(std::ostream& out, const KyrApp& app) { return out << app.rawValue(); }

}  // namespace kyr

template <>
struct std::hash<kyr::KyrApp> {
  std::size_t operator()(const kyr::KyrApp& app) const noexcept { return std::hash<std::string>{}(app.rawValue()); }
};
