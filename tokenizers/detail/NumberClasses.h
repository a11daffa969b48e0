// Numbers as the current Unicode standard has them. The system's PCRE2 and
// utf8proc know the digits and numbers of older Unicode versions; tokenizers
// written for the current one count the digits added since (Kaktovik
// numerals and the digits of several newer scripts) as numbers, in \p{N},
// \d and \w of their split patterns and in their digit splitting. These
// functions add them. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tokenizers::detail {

// Whether Unicode made `c` a number (N*) after version 12, the oldest
// version the libraries above may know.
bool isNewerNumber(char32_t c);

// `pattern` with \p{N}, \pN, \p{Nd}, \d and \w (and, outside brackets, their
// negations \P{N}, \p{^N}, \PN, \P{Nd}, \D and \W) widened by those newer
// numbers: all of them for \p{N}, the decimal digits for the others, as
// tokenizers made for the current standard read these classes. Inside a
// bracket class a negated class is left as written. Everything else is
// copied unchanged.
std::string withCurrentNumberClasses(std::string_view pattern);

}  // namespace tokenizers::detail
