// Small text forms shared by the stack's readers of names, headers, paths
// and secrets. Input is UTF-8; pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kyr::text {

// `text` without leading and trailing white space and line breaks: the
// Unicode separators (categories Zs, Zl, Zp), U+0009 to U+000D and U+0085.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

// `text` without leading and trailing spaces and tabs (category Zs and
// U+0009); line breaks stay.
std::string_view trimmingWhitespace(std::string_view text);

// `text` with the full Unicode lower-case mapping (locale independent);
// the same as platform::unicode::lowercased.
std::string lowercased(std::string_view text);

// `text` with its first character (code point) upper-cased and the rest
// unchanged: "nalo" gives "Nalo".
std::string capitalizingFirst(std::string_view text);

}  // namespace kyr::text
