// Full Unicode case mapping of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace platform::unicode {

// `text` lower-cased by Unicode's full case mapping, independent of the
// user's locale ("ÄB" gives "äb"). Ill-formed UTF-8 sequences become
// U+FFFD. Pure; safe from any thread.
std::string lowercased(std::string_view text);

// `text` with every word (a run between white space) starting with its
// first character upper-cased and continuing lower-cased ("very HAPPY"
// gives "Very Happy"); the white space stays as it was. Same mapping rules
// as `lowercased`.
std::string capitalizedWords(std::string_view text);

}  // namespace platform::unicode
