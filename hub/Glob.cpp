#include "hub/Glob.h"

#include "platform/unicode/Graphemes.h"

#include <optional>

namespace hub {

bool globMatches(std::string_view patternText, std::string_view textText) {
  const auto pattern = platform::unicode::graphemes(patternText);
  const auto text = platform::unicode::graphemes(textText);
  std::size_t p = 0;
  std::size_t t = 0;
  // Only the most recent star is remembered: on a mismatch it takes one more
  // character of the text and matching resumes just after it.
  std::optional<std::size_t> starPattern;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == "*") {
      starPattern = p++;
      starText = t;
    } else if (p < pattern.size() && (pattern[p] == "?" || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (starPattern) {
      p = *starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == "*") ++p;
  return p == pattern.size();
}

}  // namespace hub
