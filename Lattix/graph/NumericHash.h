// The numeric hash that names graph facts and stored content.
#pragma once

#include <string>
#include <string_view>

namespace lattix {

// The SHA-256 digest of the UTF-8 bytes of `text`, each of its 32 bytes
// written in decimal with at least two digits ("%02d": 7 gives 07, 255
// gives 255) and run together: 64 to 96 decimal digits. Pure.
std::string computeNumericHash(std::string_view text);

}  // namespace lattix
