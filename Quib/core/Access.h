// The access level of a group or a document: "available", "restricted" or
// "unknown", coded as its raw string in JSON bodies and state files.
#pragma once

#include "Quib/core/RawStringCoding.h"

#include <array>
#include <utility>

namespace quib {

enum class Access { available, restricted, unknown };

template <>
struct RawStrings<Access> {
  static constexpr std::string_view typeName = "Access";
  static constexpr std::array<std::pair<Access, std::string_view>, 3> values{{
      {Access::available, "available"},
      {Access::restricted, "restricted"},
      {Access::unknown, "unknown"},
  }};
};

}  // namespace quib

QUIB_RAW_STRING_CODING(quib::Access)
