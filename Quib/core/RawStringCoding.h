// The coding of the core's string-valued enumerations (media type, access
// level, search scope, update operation): each travels as its raw string in
// JSON bodies and property-list state files alike, and a string outside the
// enumeration fails to decode with the coder's corrupted-data error.
//
// An enumeration opts in by specialising RawStrings<E> with a `values` table
// of (case, raw string) pairs and a `typeName` for the error text.
#pragma once

#include "platform/json/Codec.h"
#include "platform/plist/Codec.h"

#include <optional>
#include <string>
#include <string_view>

namespace quib {

template <class Enum>
struct RawStrings;

// The raw string of a case.
template <class Enum>
std::string_view rawValue(Enum value) {
  for (const auto& [candidate, raw] : RawStrings<Enum>::values) {
    if (candidate == value) return raw;
  }
  return {};
}

// The case of an exact raw string (no case folding, no trimming), or nothing.
template <class Enum>
std::optional<Enum> fromRawValue(std::string_view raw) {
  for (const auto& [candidate, text] : RawStrings<Enum>::values) {
    if (text == raw) return candidate;
  }
  return std::nullopt;
}

template <class Enum, class Encoder, class Decoder>
struct RawStringCodec {
  static void encode(Encoder& out, Enum value) { out.string(rawValue(value)); }
  static Enum decode(const Decoder& in) {
    auto text = in.string();
    auto value = fromRawValue<Enum>(text);
    if (!value) {
      in.failCorrupted("Cannot initialize " + std::string(RawStrings<Enum>::typeName) +
                       " from invalid String value " + text);
    }
    return *value;
  }
};

}  // namespace quib

// Declares both coders of an enumeration that has a RawStrings table.
#define QUIB_RAW_STRING_CODING(Enum)                                                                   \
  template <>                                                                                          \
  struct platform::json::Codec<Enum>                                                                   \
      : quib::RawStringCodec<Enum, platform::json::Encoder, platform::json::Decoder> {};               \
  template <>                                                                                          \
  struct platform::plist::Codec<Enum>                                                                  \
      : quib::RawStringCodec<Enum, platform::plist::Encoder, platform::plist::Decoder> {};
