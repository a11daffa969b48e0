#include "tokenizers/chat/Escapes.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/Unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace tokenizers::chat {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

[[noreturn]] void invalid(std::string_view escape) {
  throw TokenizerError("Invalid escape `" + std::string(escape) + "` in a string of the chat template.");
}

std::optional<unsigned> hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Exactly `count` hex digits at `at`, or an error naming the escape.
char32_t hexValue(std::string_view source, std::size_t backslash, std::size_t at, std::size_t count) {
  char32_t value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const auto digit = i < source.size() ? hexDigit(source[i]) : std::nullopt;
    if (!digit) invalid(source.substr(backslash, std::min(i + 1, source.size()) - backslash));
    value = value * 16 + *digit;
  }
  return value;
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::size_t readEscape(std::string_view source, std::size_t backslash, std::string& out) {
  std::size_t at = backslash + 1;
  if (at >= source.size()) invalid("\\");
  const char kind = source[at++];
  switch (kind) {
    case '\\': out.push_back('\\'); return at;
    case '\'': out.push_back('\''); return at;
    case '"': out.push_back('"'); return at;
    case 'a': out.push_back('\a'); return at;
    case 'b': out.push_back('\b'); return at;
    case 'f': out.push_back('\f'); return at;
    case 'n': out.push_back('\n'); return at;
    case 'r': out.push_back('\r'); return at;
    case 't': out.push_back('\t'); return at;
    case 'v': out.push_back('\v'); return at;
    case '\n': return at;  // a backslash at the end of a line joins the lines
    case 'x': {
      detail::appendUtf8(out, hexValue(source, backslash, at, 2));
      return at + 2;
    }
    case 'u': {
      char32_t value = hexValue(source, backslash, at, 4);
      at += 4;
      if (isHighSurrogate(value) && source.substr(at, 2) == "\\u") {
        const char32_t low = hexValue(source, at, at + 2, 4);
        if (isLowSurrogate(low)) {
          value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
          at += 6;
        }
      }
      detail::appendUtf8(out, isHighSurrogate(value) || isLowSurrogate(value) ? replacementCharacter : value);
      return at;
    }
    case 'U': {
      const char32_t value = hexValue(source, backslash, at, 8);
      if (value > 0x10FFFF) invalid(source.substr(backslash, 10));
      detail::appendUtf8(out, isHighSurrogate(value) || isLowSurrogate(value) ? replacementCharacter : value);
      return at + 8;
    }
    case 'N': {
      std::size_t close = at + 1;
      while (close < source.size() && (std::isalnum(static_cast<unsigned char>(source[close])) ||
                                       source[close] == ' ' || source[close] == '-')) {
        ++close;
      }
      if (at >= source.size() || source[at] != '{' || close >= source.size() || source[close] != '}') {
        invalid(source.substr(backslash, std::min(close + 1, source.size()) - backslash));
      }
      const std::string name(source.substr(at + 1, close - at - 1));
      UErrorCode status = U_ZERO_ERROR;
      const UChar32 character = u_charFromName(U_UNICODE_CHAR_NAME, name.c_str(), &status);
      if (U_FAILURE(status) || name.empty()) invalid(source.substr(backslash, close + 1 - backslash));
      detail::appendUtf8(out, static_cast<char32_t>(character));
      return close + 1;
    }
    default:
      break;
  }
  if (kind >= '0' && kind <= '7') {
    char32_t value = static_cast<char32_t>(kind - '0');
    for (int digits = 1; digits < 3 && at < source.size() && source[at] >= '0' && source[at] <= '7'; ++digits) {
      value = value * 8 + static_cast<char32_t>(source[at++] - '0');
    }
    detail::appendUtf8(out, value);
    return at;
  }
  out.push_back('\\');
  out.push_back(kind);
  return at;
}

}  // namespace tokenizers::chat
