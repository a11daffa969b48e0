#include "tokenizers/detail/NumberClasses.h"

#include <cstdio>
#include <optional>

namespace tokenizers::detail {
namespace {

struct NumberRange {
  char32_t first;
  char32_t last;
  bool decimal;  // Nd; the others are No
};

// The numbers Unicode 13 to 17 added, from the Unicode 17 character database.
constexpr NumberRange newerNumbers[] = {
    {0x10D40, 0x10D49, true},  {0x10FC5, 0x10FCB, false}, {0x116D0, 0x116E3, true}, {0x11950, 0x11959, true},
    {0x11BF0, 0x11BF9, true},  {0x11DE0, 0x11DE9, true},  {0x11F50, 0x11F59, true}, {0x16130, 0x16139, true},
    {0x16AC0, 0x16AC9, true},  {0x16D70, 0x16D79, true},  {0x16FF4, 0x16FF6, false}, {0x1CCF0, 0x1CCF9, true},
    {0x1D2C0, 0x1D2D3, false}, {0x1E4F0, 0x1E4F9, true},  {0x1E5F1, 0x1E5FA, true}, {0x1FBF0, 0x1FBF9, true},
};

// The ranges as members of a PCRE2 bracket class.
std::string classMembers(bool decimalOnly) {
  std::string members;
  char buffer[32];
  for (const auto& range : newerNumbers) {
    if (decimalOnly && !range.decimal) continue;
    std::snprintf(buffer, sizeof buffer, "\\x{%X}-\\x{%X}", static_cast<unsigned>(range.first),
                  static_cast<unsigned>(range.last));
    members += buffer;
  }
  return members;
}

const std::string& newerDecimalDigits() {
  static const std::string members = classMembers(true);
  return members;
}

const std::string& newerNumbersOfAnyKind() {
  static const std::string members = classMembers(false);
  return members;
}

struct NumberClass {
  std::string_view positive;  // the class itself, e.g. \d for \D
  bool negated = false;
  bool decimalOnly = false;
  std::size_t length = 0;  // of the escape in the pattern
};

// The number class escape starting at `pattern[at]` (a backslash), if it is one.
std::optional<NumberClass> numberClassAt(std::string_view pattern, std::size_t at) {
  if (at + 1 >= pattern.size()) return std::nullopt;
  const char kind = pattern[at + 1];
  if (kind == 'd' || kind == 'D') return NumberClass{"\\d", kind == 'D', true, 2};
  if (kind == 'w' || kind == 'W') return NumberClass{"\\w", kind == 'W', true, 2};
  if (kind != 'p' && kind != 'P') return std::nullopt;
  bool negated = kind == 'P';
  if (at + 2 < pattern.size() && pattern[at + 2] == 'N') return NumberClass{"\\p{N}", negated, false, 3};
  if (at + 2 >= pattern.size() || pattern[at + 2] != '{') return std::nullopt;
  const std::size_t close = pattern.find('}', at + 3);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view name = pattern.substr(at + 3, close - at - 3);
  if (name.starts_with('^')) {
    negated = !negated;
    name.remove_prefix(1);
  }
  if (name == "N") return NumberClass{"\\p{N}", negated, false, close + 1 - at};
  if (name == "Nd") return NumberClass{"\\p{Nd}", negated, true, close + 1 - at};
  return std::nullopt;
}

}  // namespace

bool isNewerNumber(char32_t c) {
  for (const auto& range : newerNumbers) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

std::string withCurrentNumberClasses(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  bool inBrackets = false;
  for (std::size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    if (c == '\\' && at + 1 < pattern.size() && pattern[at + 1] == 'Q') {
      // \Q...\E quotes everything up to \E (or the end).
      const std::size_t end = pattern.find("\\E", at + 2);
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
      out.append(pattern.substr(at, stop - at));
      at = stop;
      continue;
    }
    if (c == '\\') {
      const auto number = numberClassAt(pattern, at);
      if (!number || (inBrackets && number->negated)) {
        out.append(pattern.substr(at, 2));
        at += 2;
        continue;
      }
      std::string widened(number->positive);
      widened += number->decimalOnly ? newerDecimalDigits() : newerNumbersOfAnyKind();
      out += inBrackets ? widened : (number->negated ? "[^" : "[") + widened + "]";
      at += number->length;
      continue;
    }
    if (!inBrackets && c == '[') {
      inBrackets = true;
      out += c;
      ++at;
      // A `]` right after `[` or `[^` is a literal member.
      if (at < pattern.size() && pattern[at] == '^') out += pattern[at++];
      if (at < pattern.size() && pattern[at] == ']') out += pattern[at++];
      continue;
    }
    if (inBrackets && c == '[' && at + 1 < pattern.size() && pattern[at + 1] == ':') {
      // A POSIX class such as [:alpha:] inside brackets.
      const std::size_t end = pattern.find(":]", at + 2);
      const std::size_t stop = end == std::string_view::npos ? at + 1 : end + 2;
      out.append(pattern.substr(at, stop - at));
      at = stop;
      continue;
    }
    if (inBrackets && c == ']') inBrackets = false;
    out += c;
    ++at;
  }
  return out;
}

}  // namespace tokenizers::detail
