// Character rules of the graph's names and identifiers, over ICU.
// Input is UTF-8; pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lattix::detail {

// White space and line breaks: Unicode separators, U+0009 to U+000D, U+0085.
bool isWhitespaceOrNewline(std::int32_t codePoint);

// Calls `visit` with each code point of `text` and its byte range; an
// ill-formed sequence is visited as U+FFFD.
void forEachCodePoint(std::string_view text,
                      const std::function<void(std::int32_t codePoint, std::string_view bytes)>& visit);

// The pieces of `text` between runs of characters for which `isSeparator`
// holds; empty pieces are kept when `keepEmpty`.
std::vector<std::string_view> split(std::string_view text, const std::function<bool(std::int32_t)>& isSeparator,
                                    bool keepEmpty);

// `text` cut at every white-space or line-break character, empty pieces dropped.
std::vector<std::string_view> splitAtWhitespace(std::string_view text);

bool containsWhitespace(std::string_view text);
bool containsLetter(std::string_view text);
bool isLetter(std::int32_t codePoint);
bool isNumber(std::int32_t codePoint);
bool isUppercase(std::int32_t codePoint);

// `text` without the ASCII characters of `characters` at either end.
std::string_view trimming(std::string_view text, std::string_view characters);

}  // namespace lattix::detail
