// Short, stable fingerprints of text made only of decimal digits: the ids
// under which the embeddings route and the automatic memory file documents.
// Changing either function changes the ids of documents already stored.

#include "Quib/core/QuibCore.h"

#include "platform/crypto/Digest.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/CharacterCategory.h"
#include "platform/unicode/Normalization.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace quib {
namespace {

constexpr std::size_t kGistWords = 10;
constexpr std::array<std::string_view, 14> kStopWords{"the", "and", "a",  "an", "in", "on",   "at",
                                                      "for", "of",  "to", "is", "it", "that", "this"};

// Lower-cased words of `text`, split at white space, trimmed of punctuation
// at both ends, without empty pieces and stop words.
std::vector<std::string> contentWords(const std::string& text) {
  std::vector<std::string> words;
  std::string piece;
  auto finish = [&] {
    auto word = std::string(platform::unicode::trimPunctuation(piece));
    piece.clear();
    if (word.empty() || std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end()) return;
    words.push_back(std::move(word));
  };
  const std::string lowered = platform::unicode::lowercased(text);
  for (const auto& codePoint : platform::unicode::codePoints(lowered)) {
    if (platform::unicode::isWhitespace(codePoint.value)) {
      finish();
    } else {
      piece.append(codePoint.bytes);
    }
  }
  finish();
  return words;
}

}  // namespace

std::string QuibCore::computeNumericHash(const std::string& text) {
  const auto digest = platform::crypto::sha256(platform::crypto::bytesOf(text));
  std::string digits;
  digits.reserve(96);
  for (auto byte : digest) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%02d", static_cast<int>(byte));
    digits += piece;
  }
  return digits;
}

std::string QuibCore::computeHash(const std::vector<std::string>& texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += texts[i];
  }
  std::unordered_map<std::string, std::int64_t> counts;
  for (auto& word : contentWords(joined)) ++counts[std::move(word)];

  struct Ranked {
    std::string word;
    std::string composed;  // UTF-8 order of the canonical composition is scalar-value order
    std::int64_t count;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(counts.size());
  for (auto& [word, count] : counts) ranked.push_back({word, platform::unicode::nfc(word), count});
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.composed < b.composed;
  });
  if (ranked.size() > kGistWords) ranked.resize(kGistWords);
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.composed < b.composed; });

  std::string gist;
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    if (i > 0) gist += ' ';
    gist += ranked[i].word;
  }
  return computeNumericHash(gist);
}

}  // namespace quib
