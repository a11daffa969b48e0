#include "platform/unicode/CharacterCategory.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace platform::unicode {
namespace {

// `text` without the code points at either end for which `strip` holds.
// Reads inwards from both ends, so a long text costs nothing more.
template <typename Strip>
std::string_view trimmed(std::string_view text, Strip strip) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 value = 0;
    U8_NEXT(bytes, next, length, value);
    if (!strip(value)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 value = 0;
    U8_PREV(bytes, begin, previous, value);
    if (!strip(value)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::vector<CodePoint> codePoints(std::string_view text) {
  std::vector<CodePoint> points;
  points.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const auto start = offset;
    UChar32 value = 0;
    U8_NEXT(bytes, offset, length, value);
    points.push_back({text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)), value});
  }
  return points;
}

bool isWhitespace(int codePoint) { return codePoint >= 0 && u_isUWhiteSpace(codePoint); }

bool isPunctuation(int codePoint) { return codePoint >= 0 && u_ispunct(codePoint); }

bool isControlOrFormat(int codePoint) {
  if (codePoint < 0) return false;
  const std::int8_t type = u_charType(codePoint);
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isAlphanumeric(int codePoint) {
  if (codePoint < 0) return false;
  return (U_GET_GC_MASK(codePoint) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isDecimalDigit(int codePoint) { return codePoint >= 0 && u_charType(codePoint) == U_DECIMAL_DIGIT_NUMBER; }

bool isNumber(int codePoint) { return codePoint >= 0 && (U_GET_GC_MASK(codePoint) & U_GC_N_MASK) != 0; }

bool isLetterOrMark(int codePoint) {
  if (codePoint < 0) return false;
  return (U_GET_GC_MASK(codePoint) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

std::string_view trimWhitespace(std::string_view text) { return trimmed(text, isWhitespace); }

std::string_view trimPunctuation(std::string_view text) { return trimmed(text, isPunctuation); }

}  // namespace platform::unicode
