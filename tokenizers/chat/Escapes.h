// The escape sequences of string literals in chat templates, read the way
// the template language reads them: \\ \' \" \a \b \f \n \r \t \v, octal
// \o to \ooo, \xhh, \uhhhh, \Uhhhhhhhh and \N{name}; a backslash before any
// other character stays as written. A \u pair of surrogates makes one
// character; a lone surrogate, which UTF-8 cannot hold, becomes U+FFFD.
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tokenizers::chat {

// Reads the escape whose backslash is at `source[backslash]`, appends what
// it stands for to `out` and returns the position just after it. Throws
// TokenizerError for a truncated or invalid \x, \u, \U or \N escape.
std::size_t readEscape(std::string_view source, std::size_t backslash, std::string& out);

}  // namespace tokenizers::chat
