#include "Lattix/text/ContentHash.h"

#include "Lattix/graph/NumericHash.h"
#include "Lattix/text/WordCounts.h"
#include "platform/unicode/CharacterCategory.h"

#include <algorithm>
#include <bit>
#include <set>
#include <string_view>

namespace lattix {
namespace {

bool isStopWord(std::string_view word) {
  static const std::set<std::string_view> words = {"the", "and", "a",  "an", "in", "on",   "at",
                                                   "for", "of",  "to", "is", "it", "that", "this"};
  return words.contains(word);
}

}  // namespace

std::string contentFingerprint(const std::vector<std::string>& texts) {
  WordCounts kept;
  std::string piece;
  auto finish = [&] {
    const auto word = platform::unicode::trimPunctuation(piece);
    if (!word.empty() && !isStopWord(word)) countWord(kept, word);
    piece.clear();
  };
  forEachLoweredCodePoint(texts, [&](const platform::unicode::CodePoint& point) {
    if (platform::unicode::isWhitespace(point.value)) {
      finish();
    } else {
      piece.append(point.bytes);
    }
  });
  finish();

  auto top = mostFrequentWords(kept, 10);
  std::sort(top.begin(), top.end());
  std::string hashed;
  for (std::size_t i = 0; i < top.size(); ++i) {
    if (i > 0) hashed += ' ';
    hashed += top[i];
  }
  return computeNumericHash(hashed);
}

std::string partitionHash(const std::vector<float>& embedding, const std::optional<std::string>& documentId,
                          std::optional<std::int64_t> index) {
  std::string bytes;
  bytes.reserve(embedding.size() * 4 + (documentId ? documentId->size() : 0) + 24);
  for (float value : embedding) {
    auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((bits >> shift) & 0xffu);
  }
  if (documentId) bytes += *documentId;
  if (index) bytes += "#" + std::to_string(*index);
  return computeNumericHash(bytes);
}

}  // namespace lattix
