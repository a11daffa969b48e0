#include "Kyr/home/Text.h"

#include "platform/unicode/CaseMapping.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unicode/locid.h>

namespace kyr::text {
namespace {

bool isWhitespaceOrNewline(UChar32 c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// Spaces and tabs: category Zs and U+0009, no line breaks.
bool isWhitespace(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

// `text` without the leading and trailing code points that `trimmed` accepts;
// an invalid sequence stops the trimming on its side.
std::string_view trimming(std::string_view text, bool (*trimmed)(UChar32)) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !trimmed(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !trimmed(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
  return trimming(text, isWhitespaceOrNewline);
}

std::string_view trimmingWhitespace(std::string_view text) { return trimming(text, isWhitespace); }

std::string lowercased(std::string_view text) { return platform::unicode::lowercased(text); }

std::string capitalizingFirst(std::string_view text) {
  if (text.empty()) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t end = 0;
  UChar32 first;
  U8_NEXT(bytes, end, static_cast<int32_t>(text.size()), first);
  if (first < 0) return std::string(text);
  auto head = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), end));
  head.toUpper(icu::Locale::getRoot());
  std::string result;
  head.toUTF8String(result);
  result.append(text.substr(static_cast<std::size_t>(end)));
  return result;
}

}  // namespace kyr::text
