// Cutting a note's text: clipped titles, split paragraphs, packed bodies.
#include "Kyr/records/KyrTamberNote.h"

#include "Kyr/home/Text.h"
#include "platform/unicode/Graphemes.h"

#include <algorithm>
#include <array>

namespace kyr {
namespace {

using Clusters = std::vector<std::string_view>;

bool isNewline(std::string_view cluster) {
  static constexpr std::array<std::string_view, 8> newlines{"\n", "\v", "\f", "\r", "\r\n", "\u0085", "\u2028",
                                                            "\u2029"};
  return std::find(newlines.begin(), newlines.end(), cluster) != newlines.end();
}

bool isSentenceEnd(std::string_view cluster) {
  return cluster == "." || cluster == "!" || cluster == "?" || cluster == "\u2026";
}

// The text spanned by clusters [begin, end) of one contiguous text.
std::string_view span(const Clusters& clusters, std::size_t begin, std::size_t end) {
  if (begin >= end) return {};
  const char* first = clusters[begin].data();
  const char* last = clusters[end - 1].data() + clusters[end - 1].size();
  return {first, static_cast<std::size_t>(last - first)};
}

std::vector<std::string_view> paragraphs(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find("\n\n", start), text.size());
    const std::string_view paragraph = text::trimmingWhitespaceAndNewlines(text.substr(start, end - start));
    if (!paragraph.empty()) result.push_back(paragraph);
    start = end + 2;
  }
  return result;
}

}  // namespace

std::string KyrTamberNote::clip(std::string_view text, std::size_t limit) {
  std::string line;
  bool pendingSpace = false;
  std::size_t characters = 0;
  for (auto cluster : platform::unicode::graphemes(text)) {
    if (isNewline(cluster)) {
      pendingSpace = !line.empty();
      continue;
    }
    if (pendingSpace) {
      line.push_back(' ');
      ++characters;
      pendingSpace = false;
    }
    line.append(cluster);
    ++characters;
  }
  if (characters <= limit) return line;
  return std::string(platform::unicode::firstGraphemes(line, limit)) + "\u2026";
}

std::vector<std::string> KyrTamberNote::split(std::string_view text, std::size_t limit) {
  std::vector<std::string> pieces;
  const Clusters clusters = platform::unicode::graphemes(text);
  std::size_t rest = 0;
  while (clusters.size() - rest > limit) {
    const std::size_t windowEnd = rest + limit;
    std::size_t cut = windowEnd;
    bool found = false;
    for (std::size_t i = windowEnd; i > rest && !found; --i) {
      if (isSentenceEnd(clusters[i - 1])) {
        cut = i;
        found = true;
      }
    }
    for (std::size_t i = windowEnd; i > rest && !found; --i) {
      if (clusters[i - 1] == " ") {
        cut = i - 1;
        found = true;
      }
    }
    const std::string_view piece = text::trimmingWhitespace(span(clusters, rest, cut));
    if (!piece.empty()) pieces.emplace_back(piece);
    rest = cut;
    while (rest < clusters.size() && clusters[rest] == " ") ++rest;
  }
  const std::string_view last = text::trimmingWhitespace(span(clusters, rest, clusters.size()));
  if (!last.empty()) pieces.emplace_back(last);
  return pieces;
}

std::vector<std::string> KyrTamberNote::pack(std::string_view text, std::size_t limit) {
  std::string body;
  body.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    body.push_back(text[i]);
  }
  std::vector<std::string> chunks;
  std::string current;
  std::size_t currentCharacters = 0;
  for (auto paragraph : paragraphs(body)) {
    for (auto& piece : split(paragraph, limit)) {
      const std::size_t characters = platform::unicode::graphemeCount(piece);
      if (current.empty()) {
        current = std::move(piece);
        currentCharacters = characters;
      } else if (currentCharacters + 2 + characters <= limit) {
        current.append("\n\n").append(piece);
        currentCharacters += 2 + characters;
      } else {
        chunks.push_back(std::move(current));
        current = std::move(piece);
        currentCharacters = characters;
      }
    }
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  return chunks;
}

}  // namespace kyr
