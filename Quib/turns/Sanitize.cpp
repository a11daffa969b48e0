#include "Quib/turns/Sanitize.h"

#include "platform/unicode/CharacterCategory.h"

#include <regex>

namespace quib::Sanitize {
namespace {

constexpr std::size_t kLeastWords = 5;

// Keeps word characters (letters, marks, numbers, "_") and white space.
std::string withoutSymbols(const std::string& line) {
  std::string kept;
  for (const auto& codePoint : platform::unicode::codePoints(line)) {
    if (codePoint.value == '_' || platform::unicode::isAlphanumeric(codePoint.value) ||
        platform::unicode::isWhitespace(codePoint.value)) {
      kept.append(codePoint.bytes);
    }
  }
  return kept;
}

std::size_t spaceSeparatedParts(const std::string& line) {
  std::size_t parts = 1;
  for (char c : line) parts += c == ' ';
  return parts;
}

std::string cleaned(std::string line) {
  static const std::regex pageFooter("Page \\d+ of \\d+");
  static const std::regex markings("\\b(?:Confidential|Draft)\\b", std::regex::icase);
  static const std::regex blankRuns("\n{3,}");
  static const std::regex spaces(" {2,}");
  static const std::regex tabs("\t+");
  line = std::regex_replace(line, pageFooter, "");
  line = std::regex_replace(line, markings, "");
  line = std::regex_replace(line, blankRuns, "\n\n");
  line = std::regex_replace(line, spaces, " ");
  line = std::regex_replace(line, tabs, " ");
  line = withoutSymbols(line);
  return std::string(platform::unicode::trimWhitespace(line));
}

}  // namespace

std::vector<std::string> sanitizePDFContent(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    auto line = cleaned(text.substr(start, end - start));
    if (spaceSeparatedParts(line) >= kLeastWords) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace quib::Sanitize
