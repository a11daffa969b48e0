// Unicode character categories of UTF-8 text: white space, punctuation,
// letters, marks and numbers, and control and format characters, for code that cuts text into words.
//
// Text is walked one code point at a time; an ill-formed byte sequence is a
// code point of its own that belongs to no category, so nothing is lost or
// merged when the pieces are put back together. Served by ICU's character
// properties, so the Unicode version is the one every other rule here uses.
//
// All functions are pure and safe to call from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace platform::unicode {

// One code point of a text: its bytes (a view into the text) and its value,
// negative for an ill-formed byte sequence.
struct CodePoint {
  std::string_view bytes;
  int value;
};

// The code points of `text`, in order; their bytes put together give `text`.
std::vector<CodePoint> codePoints(std::string_view text);

// The White_Space property: spaces, tabs and line breaks of every script.
bool isWhitespace(int codePoint);
// The punctuation categories (P*). Symbols such as "$" or "+" are not
// punctuation.
bool isPunctuation(int codePoint);
// Letters, marks and numbers (L*, M*, N*).
bool isAlphanumeric(int codePoint);
// Decimal digits of every script (Nd): "7", "٣".
bool isDecimalDigit(int codePoint);
// Numbers of every kind (Nd, Nl, No): decimal digits, "Ⅻ", "½", "²".
bool isNumber(int codePoint);
// Letters and marks (L*, M*), numbers excluded.
bool isLetterOrMark(int codePoint);
// Control (Cc) or format (Cf) characters; false for ill-formed bytes.
bool isControlOrFormat(int codePoint);

// `text` without white space at either end.
std::string_view trimWhitespace(std::string_view text);
// `text` without punctuation at either end; inner punctuation stays.
std::string_view trimPunctuation(std::string_view text);

}  // namespace platform::unicode
