#include "ZIZEZUderar/toolcalls/JSONLeadingObjectScanner.h"

#include "platform/unicode/CharacterCategory.h"

namespace zizezuderar {

std::size_t skipWhitespace(std::string_view text, std::size_t from) {
  if (from >= text.size()) return text.size();
  std::size_t offset = from;
  for (const auto& codePoint : platform::unicode::codePoints(text.substr(from))) {
    if (!platform::unicode::isWhitespace(codePoint.value)) break;
    offset += codePoint.bytes.size();
  }
  return offset;
}

std::optional<JSONLeadingObjectScanner::Split> JSONLeadingObjectScanner::splitLeadingObject(
    std::string_view text) const {
  const std::size_t start = skipWhitespace(text);
  if (start == text.size() || text[start] != startCharacter_) return std::nullopt;
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  // Braces, quotes and backslashes are ASCII, which never occurs inside a
  // multi-byte UTF-8 sequence, so bytes serve as characters here.
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 1) return Split{std::string(text.substr(start, i + 1 - start)), std::string(text.substr(i + 1))};
      --depth;
    }
  }
  return std::nullopt;
}

JSONLeadingObjectScanner::PrefixState JSONLeadingObjectScanner::evaluatePrefix(std::string_view text,
                                                                               std::size_t from) const {
  const std::size_t start = skipWhitespace(text, from);
  if (start == text.size() || text[start] != startCharacter_) return PrefixState::notObject;
  const std::size_t next = skipWhitespace(text, start + 1);
  if (next == text.size()) return PrefixState::pending;
  return text[next] == '"' || text[next] == '}' ? PrefixState::object : PrefixState::notObject;
}

}  // namespace zizezuderar
