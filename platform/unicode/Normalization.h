// Unicode normalisation and canonical equivalence of UTF-8 text.
//
// Texts are equal when they are canonically equivalent: "é" precomposed and
// "e" followed by a combining acute accent are the same text. Served by ICU.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::unicode {

// `text` in normalisation form C. Ill-formed UTF-8 sequences become U+FFFD.
std::string nfc(std::string_view text);

// Whether the two texts are canonically equivalent.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace platform::unicode
