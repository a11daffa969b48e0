#include "Lattix/store/text/TextChunker.h"

#include "platform/unicode/CharacterCategory.h"
#include "platform/unicode/Graphemes.h"

namespace lattix {
namespace {

std::size_t characters(std::string_view text) { return platform::unicode::graphemeCount(text); }

// Packs parts into pieces of at most `maxChars`, joined by `separator`.
std::vector<std::string> pack(const std::vector<std::string>& parts, std::string_view separator, std::size_t maxChars) {
  std::vector<std::string> pieces;
  std::string current;
  std::size_t currentCount = 0;
  const auto separatorCount = characters(separator);
  for (const auto& part : parts) {
    const auto partCount = characters(part);
    if (current.empty()) {
      current = part;
      currentCount = partCount;
    } else if (currentCount + separatorCount + partCount > maxChars) {
      pieces.push_back(std::move(current));
      current = part;
      currentCount = partCount;
    } else {
      current.append(separator).append(part);
      currentCount += separatorCount + partCount;
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

std::string trimSpacesAndTabs(std::string_view text) {
  const auto start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

}  // namespace

std::vector<std::string> TextChunker::hardSplit(std::string_view text, std::size_t maxChars) {
  std::vector<std::string> slices;
  std::string current;
  std::size_t count = 0;
  for (auto cluster : platform::unicode::graphemes(text)) {
    current.append(cluster);
    if (++count == maxChars) {
      slices.push_back(std::move(current));
      current.clear();
      count = 0;
    }
  }
  if (!current.empty()) slices.push_back(std::move(current));
  return slices;
}

std::vector<std::string> TextChunker::splitBySentence(std::string_view paragraph, std::size_t maxChars) {
  std::vector<std::string> sentences;
  const auto clusters = platform::unicode::graphemes(paragraph);
  std::string current;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    current.append(clusters[i]);
    const bool endsSentence =
        clusters[i] == "." && (i + 1 == clusters.size() || clusters[i + 1] == " " || clusters[i + 1] == "\n");
    if (endsSentence) {
      sentences.push_back(trimSpacesAndTabs(current));
      current.clear();
    }
  }
  if (auto rest = trimSpacesAndTabs(current); !rest.empty()) sentences.push_back(std::move(rest));

  std::vector<std::string> parts;
  for (const auto& sentence : sentences) {
    if (characters(sentence) <= maxChars) {
      parts.push_back(sentence);
    } else {
      for (auto& slice : hardSplit(sentence, maxChars)) parts.push_back(std::move(slice));
    }
  }
  return pack(parts, " ", maxChars);
}

std::vector<std::string> TextChunker::chunk(std::string_view text, std::size_t maxChars) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find("\n\n", start), text.size());
    const auto paragraph = platform::unicode::trimWhitespace(text.substr(start, end - start));
    if (!paragraph.empty()) {
      if (characters(paragraph) <= maxChars) {
        pieces.emplace_back(paragraph);
      } else {
        for (auto& piece : splitBySentence(paragraph, maxChars)) pieces.push_back(std::move(piece));
      }
    }
    start = end + 2;
  }
  return pack(pieces, "\n\n", maxChars);
}

std::vector<std::string> TextChunker::chunk(const std::vector<std::string>& texts, std::size_t maxChars) {
  std::vector<std::string> chunks;
  for (const auto& text : texts) {
    for (auto& piece : chunk(text, maxChars)) chunks.push_back(std::move(piece));
  }
  return chunks;
}

}  // namespace lattix
