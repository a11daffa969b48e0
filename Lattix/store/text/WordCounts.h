// The ranking both keyword pickers share: distinct words by how often they
// occur, highest first, equal counts in ascending byte order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lattix {

// At most `limit` distinct words of `words`, most frequent first.
std::vector<std::string> mostFrequentWords(const std::vector<std::string>& words, std::size_t limit);

}  // namespace lattix
