#include "Lattix/text/WordCounts.h"

#include "platform/unicode/CaseMapping.h"

#include <algorithm>

namespace lattix {
namespace {

// Lower-casing is cut into slices of about this many bytes.
constexpr std::size_t kSliceBytes = 64 * 1024;

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where the slice that starts at `from` ends: before the first ASCII white
// space at or after `from + kSliceBytes`, or at the end. White space is
// neither cased nor ignored by case mapping, so no mapping looks across it
// (the final sigma's context stops there): the slices lower-cased one by
// one give what the whole text gives.
std::size_t sliceEnd(std::string_view text, std::size_t from) {
  if (text.size() - from <= kSliceBytes) return text.size();
  const auto at = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(from + kSliceBytes), text.end(), isAsciiSpace);
  return static_cast<std::size_t>(at - text.begin());
}

}  // namespace

void countWord(WordCounts& counts, std::string_view word) {
  if (const auto found = counts.find(word); found != counts.end()) {
    ++found->second;
  } else {
    counts.emplace(word, 1);
  }
}

std::vector<std::string> mostFrequentWords(const WordCounts& counts, std::size_t limit) {
  std::vector<std::pair<std::string_view, std::size_t>> ranked(counts.begin(), counts.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> top;
  for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) top.emplace_back(ranked[i].first);
  return top;
}

void forEachLoweredCodePoint(const std::vector<std::string>& texts,
                             const std::function<void(const platform::unicode::CodePoint&)>& visit) {
  static constexpr platform::unicode::CodePoint space{" ", ' '};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) visit(space);
    const std::string_view text = texts[i];
    for (std::size_t from = 0; from < text.size();) {
      const std::size_t end = sliceEnd(text, from);
      const std::string lowered = platform::unicode::lowercased(text.substr(from, end - from));
      for (const auto& point : platform::unicode::codePoints(lowered)) visit(point);
      from = end;
    }
  }
}

}  // namespace lattix
