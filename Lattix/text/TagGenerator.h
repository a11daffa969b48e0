// Picks up to ten keyword tags from texts by word frequency: lower-cased
// words of letters, marks and digits, at least four characters long and not
// among 81 common words, most frequent first, equal counts in ascending
// order. Pure; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace lattix {

class TagGenerator {
 public:
  TagGenerator() = delete;

  static std::vector<std::string> generate(const std::vector<std::string>& texts);
};

}  // namespace lattix
