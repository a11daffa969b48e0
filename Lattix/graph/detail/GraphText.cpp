#include "Lattix/graph/detail/GraphText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace lattix::detail {

bool isWhitespaceOrNewline(std::int32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x20) return true;
  if (c < 0x80) return false;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

void forEachCodePoint(std::string_view text,
                      const std::function<void(std::int32_t codePoint, std::string_view bytes)>& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) c = 0xFFFD;
    visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
  }
}

std::vector<std::string_view> split(std::string_view text, const std::function<bool(std::int32_t)>& isSeparator,
                                    bool keepEmpty) {
  std::vector<std::string_view> pieces;
  std::size_t pieceStart = 0;
  std::size_t position = 0;
  forEachCodePoint(text, [&](std::int32_t c, std::string_view bytes) {
    if (isSeparator(c)) {
      if (keepEmpty || position > pieceStart) pieces.push_back(text.substr(pieceStart, position - pieceStart));
      pieceStart = position + bytes.size();
    }
    position += bytes.size();
  });
  if (keepEmpty || position > pieceStart) pieces.push_back(text.substr(pieceStart));
  return pieces;
}

std::vector<std::string_view> splitAtWhitespace(std::string_view text) {
  return split(text, isWhitespaceOrNewline, false);
}

bool containsWhitespace(std::string_view text) {
  bool found = false;
  forEachCodePoint(text, [&](std::int32_t c, std::string_view) { found = found || isWhitespaceOrNewline(c); });
  return found;
}

bool containsLetter(std::string_view text) {
  bool found = false;
  forEachCodePoint(text, [&](std::int32_t c, std::string_view) { found = found || isLetter(c); });
  return found;
}

bool isLetter(std::int32_t c) { return u_isalpha(c) != 0; }

bool isNumber(std::int32_t c) {
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool isUppercase(std::int32_t c) { return u_isUUppercase(c) != 0; }

std::string_view trimming(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

}  // namespace lattix::detail
