#include "platform/unicode/Utf8.h"

#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace platform::unicode {

bool isValidUtf8(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // Preflighting converts nothing; it fails on the first ill-formed sequence.
  u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(status);
}

std::string utf8OrEmpty(std::string_view bytes) { return isValidUtf8(bytes) ? std::string(bytes) : std::string(); }

std::string repairedUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  // ICU's conversion substitutes U+FFFD for each maximal ill-formed subpart.
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
  std::string repaired;
  text.toUTF8String(repaired);
  return repaired;
}

}  // namespace platform::unicode
