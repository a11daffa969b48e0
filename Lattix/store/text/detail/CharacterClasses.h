// The Unicode character classes the store's text utilities cut by, over
// ICU: white space (the White_Space property, line breaks included),
// punctuation (the general categories P*) and alphanumerics (letters,
// marks and numbers). Code points are walked in UTF-8; an ill-formed byte
// counts as a code point of no class. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lattix::detail {

// One code point of a text: its bytes (a view into the text) and value
// (negative for an ill-formed byte).
struct CodePoint {
  std::string_view bytes;
  int value;
};

std::vector<CodePoint> codePoints(std::string_view text);

bool isWhitespace(int codePoint);
bool isPunctuation(int codePoint);
bool isAlphanumeric(int codePoint);

// `text` without white space at either end.
std::string_view trimWhitespace(std::string_view text);

}  // namespace lattix::detail
