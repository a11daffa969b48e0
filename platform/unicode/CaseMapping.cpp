#include "platform/unicode/CaseMapping.h"

#include "platform/unicode/CharacterCategory.h"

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

std::string capitalizedWords(std::string_view text) {
  std::string result;
  bool atWordStart = true;
  for (const auto& point : codePoints(text)) {
    if (isWhitespace(point.value)) {
      result += point.bytes;
      atWordStart = true;
      continue;
    }
    icu::UnicodeString converted = icu::UnicodeString::fromUTF8(
        icu::StringPiece(point.bytes.data(), static_cast<int32_t>(point.bytes.size())));
    if (atWordStart) {
      converted.toUpper(icu::Locale::getRoot());
    } else {
      converted.toLower(icu::Locale::getRoot());
    }
    converted.toUTF8String(result);
    atWordStart = false;
  }
  return result;
}

}  // namespace platform::unicode
