#include "Lattix/store/text/TagGenerator.h"

#include "Lattix/store/text/WordCounts.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/CharacterCategory.h"
#include "platform/unicode/Graphemes.h"

#include <set>
#include <string_view>

namespace lattix {
namespace {

const std::set<std::string_view>& stopWords() {
  static const std::set<std::string_view> words = {
      "about", "above", "after", "again", "against", "also", "among", "another", "before", "being", "below",
      "between", "both", "been", "because", "cannot", "could", "dure", "each", "either", "even", "from",
      "further", "have", "having", "here", "however", "into", "itself", "just", "like", "many", "more", "most",
      "much", "need", "neither", "none", "only", "onto", "other", "otherwise", "over", "own", "same", "should",
      "since", "some", "such", "than", "that", "them", "then", "there", "therefore", "these", "they", "this",
      "those", "through", "thus", "time", "under", "until", "upon", "used", "very", "well", "were", "what",
      "when", "where", "which", "while", "will", "with", "within", "without", "would", "your", "yours"};
  return words;
}

}  // namespace

std::vector<std::string> TagGenerator::generate(const std::vector<std::string>& texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += texts[i];
  }
  if (joined.empty()) return {};
  const auto lowered = platform::unicode::lowercased(joined);

  std::vector<std::string> words;
  std::string current;
  auto finish = [&] {
    if (platform::unicode::graphemeCount(current) >= 4 && !stopWords().contains(current)) words.push_back(current);
    current.clear();
  };
  for (const auto& point : platform::unicode::codePoints(lowered)) {
    if (platform::unicode::isAlphanumeric(point.value)) {
      current.append(point.bytes);
    } else {
      finish();
    }
  }
  finish();
  return mostFrequentWords(words, 10);
}

}  // namespace lattix
