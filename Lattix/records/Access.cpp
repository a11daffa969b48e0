#include "Lattix/records/Access.h"

namespace lattix {

std::string_view rawValue(Access access) noexcept {
  switch (access) {
    case Access::available: return "available";
    case Access::restricted: return "restricted";
    case Access::unknown: return "unknown";
  }
  return "unknown";
}

std::optional<Access> accessFromRawValue(std::string_view raw) noexcept {
  if (raw == "available") return Access::available;
  if (raw == "restricted") return Access::restricted;
  if (raw == "unknown") return Access::unknown;
  return std::nullopt;
}

}  // namespace lattix
