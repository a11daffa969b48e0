// Checking and repairing UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace platform::unicode {

// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF). Pure; safe from any thread.
bool isValidUtf8(std::string_view bytes);

// `bytes` as text when they are well-formed UTF-8, else the empty text.
std::string utf8OrEmpty(std::string_view bytes);

// `bytes` as text, each ill-formed sequence replaced by U+FFFD.
std::string repairedUtf8(std::string_view bytes);

}  // namespace platform::unicode
