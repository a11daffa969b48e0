// The owner id of records and documents: the stack itself ("kyr-local"), an
// app acting for the local user ("local-<app>"), or a signed-in account
// (its id, lower-cased).
//
// Any text is an owner id; nothing is validated. Owners compare under
// Unicode canonical equivalence and hash alike when they do; the checks
// isLocal and isLaneOwner compare exactly (case-sensitively). In JSON an
// owner is a plain string, its raw value. Immutable value.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "platform/json/CodecFwd.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace kyr {

class KyrOwner {
 public:
  explicit KyrOwner(std::string rawValue) : rawValue_(std::move(rawValue)) {}

  // The stack's own owner, "kyr-local".
  static KyrOwner local();
  // "local-" followed by the app's name.
  static KyrOwner app(const KyrApp& app);
  // The account id lower-cased (full Unicode mapping, locale independent);
  // nothing else changes, no trimming.
  static KyrOwner account(std::string_view accountId);

  const std::string& rawValue() const noexcept { return rawValue_; }
  const std::string& description() const noexcept { return rawValue_; }

  // "kyr-local", or any id beginning with "local-" (an account id so spelt
  // included).
  bool isLocal() const noexcept;
  // Whether this owner may own `app`'s lane: "kyr-local" owns every lane,
  // "local-<app>" only that app's.
  bool isLaneOwner(const KyrApp& app) const;

  void encode(platform::json::Encoder& out) const;
  static KyrOwner decode(const platform::json::Decoder& in);

  friend bool operator==(const KyrOwner& a, const KyrOwner& b);

 private:
  std::string rawValue_;
};

inline std::ostream& operator<<(std::ostream& out, const KyrOwner& owner) { return out << owner.rawValue(); }

}  // namespace kyr

template <>
struct std::hash<kyr::KyrOwner> {
  std::size_t operator()(const kyr::KyrOwner& owner) const;
};
