// Whether a document or group may be read from other lanes: "available",
// "restricted" or "unknown". Only `available` opens it; the other two
// behave alike.
#pragma once

#include "platform/json/Codec.h"
#include "platform/plist/Codec.h"

#include <optional>
#include <string>
#include <string_view>

namespace lattix {

enum class Access { available, restricted, unknown };

std::string_view rawValue(Access access) noexcept;
// Exactly one of the three texts; nothing for any other.
std::optional<Access> accessFromRawValue(std::string_view raw) noexcept;

}  // namespace lattix

namespace lattix::detail {
template <class Out>
void encodeAccess(Out& out, Access access) {
  out.string(rawValue(access));
}
template <class In>
Access decodeAccess(const In& in) {
  const auto raw = in.string();
  const auto access = accessFromRawValue(raw);
  if (!access) in.failCorrupted("Cannot initialize Access from invalid String value " + raw);
  return *access;
}
}  // namespace lattix::detail

template <>
struct platform::json::Codec<lattix::Access> {
  static void encode(Encoder& out, lattix::Access access) { lattix::detail::encodeAccess(out, access); }
  static lattix::Access decode(const Decoder& in) { return lattix::detail::decodeAccess(in); }
};

template <>
struct platform::plist::Codec<lattix::Access> {
  static void encode(Encoder& out, lattix::Access access) { lattix::detail::encodeAccess(out, access); }
  static lattix::Access decode(const Decoder& in) { return lattix::detail::decodeAccess(in); }
};
