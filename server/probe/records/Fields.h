// Small helpers for the probe's record readers over platform::json.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/Decoder.h"

namespace server::probe::fields {

using platform::json::Decoder;
using platform::json::KeyedDecoder;

// The member read with `read`, or nothing when it is absent or null.
template <typename Read>
auto optional(const KeyedDecoder& object, std::string_view key, Read read)
    -> std::optional<std::invoke_result_t<Read, const Decoder&>> {
  const auto member = object.find(key);
  if (!member || member->isNull()) return std::nullopt;
  return read(*member);
}

// Every element of an array value, read with `read`.
template <typename Read>
auto arrayOf(const Decoder& value, Read read) -> std::vector<std::invoke_result_t<Read, const Decoder&>> {
  const auto array = value.array();
  std::vector<std::invoke_result_t<Read, const Decoder&>> elements;
  elements.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) elements.push_back(read(array.at(i)));
  return elements;
}

inline std::string text(const Decoder& value) { return value.string(); }
inline std::int64_t integer(const Decoder& value) { return value.int64(); }
inline std::uint64_t unsignedInteger(const Decoder& value) { return value.uint64(); }
inline float real32(const Decoder& value) { return value.float32(); }
inline double real64(const Decoder& value) { return value.number(); }
inline bool boolean(const Decoder& value) { return value.boolean(); }

}  // namespace server::probe::fields
