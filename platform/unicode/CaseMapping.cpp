#include "platform/unicode/CaseMapping.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace platform::unicode {

std::string lowercased(std::string_view text) {
  icu::UnicodeString converted =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  converted.toLower(icu::Locale::getRoot());
  std::string result;
  converted.toUTF8String(result);
  return result;
}

}  // namespace platform::unicode
