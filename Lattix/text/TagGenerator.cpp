#include "Lattix/text/TagGenerator.h"

#include "Lattix/text/WordCounts.h"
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
  WordCounts counts;
  std::string current;
  auto finish = [&] {
    if (platform::unicode::graphemeCount(current) >= 4 && !stopWords().contains(current)) countWord(counts, current);
    current.clear();
  };
  forEachLoweredCodePoint(texts, [&](const platform::unicode::CodePoint& point) {
    if (platform::unicode::isAlphanumeric(point.value)) {
      current.append(point.bytes);
    } else {
      finish();
    }
  });
  finish();
  return mostFrequentWords(counts, 10);
}

}  // namespace lattix
