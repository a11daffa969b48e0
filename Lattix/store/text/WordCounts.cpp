#include "Lattix/store/text/WordCounts.h"

#include <algorithm>
#include <map>

namespace lattix {

std::vector<std::string> mostFrequentWords(const std::vector<std::string>& words, std::size_t limit) {
  std::map<std::string, std::size_t> counts;
  for (const auto& word : words) ++counts[word];
  std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> top;
  for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) top.push_back(ranked[i].first);
  return top;
}

}  // namespace lattix
