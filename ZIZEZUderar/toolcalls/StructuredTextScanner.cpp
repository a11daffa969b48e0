#include "ZIZEZUderar/toolcalls/StructuredTextScanner.h"

#include "platform/unicode/CharacterCategory.h"

namespace zizezuderar {

namespace {

bool isOpener(char c) { return c == '(' || c == '[' || c == '{'; }
bool isCloser(char c) { return c == ')' || c == ']' || c == '}'; }
char closerOf(char opener) { return opener == '(' ? ')' : opener == '[' ? ']' : '}'; }

}  // namespace

template <class Visit>
void StructuredTextScanner::walk(std::string_view text, std::size_t from, Visit visit) const {
  int depth = 0;
  char openQuote = 0;
  bool escaped = false;
  // Brackets, quotes and backslashes are ASCII and never part of a
  // multi-byte UTF-8 sequence, so the walk may go byte by byte.
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (escapeMarker_ && !openQuote && text.substr(i).starts_with(*escapeMarker_)) {
      const std::size_t close = text.find(*escapeMarker_, i + escapeMarker_->size());
      if (close == std::string_view::npos) return;
      i = close + escapeMarker_->size() - 1;
      continue;
    }
    if (openQuote) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == openQuote) {
        openQuote = 0;
      }
      continue;
    }
    if (quotes_.contains(c)) {
      openQuote = c;
      continue;
    }
    bool goOn = true;
    if (isOpener(c)) {
      goOn = visit(i, c, depth);
      ++depth;
    } else if (isCloser(c)) {
      depth = depth > 0 ? depth - 1 : 0;
      goOn = visit(i, c, depth);
    } else {
      goOn = visit(i, c, depth);
    }
    if (!goOn) return;
  }
}

std::vector<std::string_view> StructuredTextScanner::splitTopLevel(std::string_view text, char separator) const {
  std::vector<std::string_view> parts;
  std::size_t partStart = 0;
  walk(text, 0, [&](std::size_t at, char c, int depth) {
    if (c == separator && depth == 0) {
      parts.push_back(text.substr(partStart, at - partStart));
      partStart = at + 1;
    }
    return true;
  });
  const std::string_view rest = text.substr(std::min(partStart, text.size()));
  if (!platform::unicode::trimWhitespace(rest).empty()) parts.push_back(rest);
  return parts;
}

std::optional<std::size_t> StructuredTextScanner::endOfGroup(std::string_view text, std::size_t openedAt) const {
  if (openedAt >= text.size() || !isOpener(text[openedAt])) return std::nullopt;
  const char closer = closerOf(text[openedAt]);
  std::optional<std::size_t> end;
  walk(text, openedAt, [&](std::size_t at, char c, int depth) {
    if (at == openedAt || depth != 0) return true;
    if (c == closer) end = at;
    return false;
  });
  return end;
}

std::optional<std::size_t> StructuredTextScanner::firstTopLevelIndex(char target, std::string_view text) const {
  std::optional<std::size_t> found;
  walk(text, 0, [&](std::size_t at, char c, int depth) {
    if (c == target && depth == 0) {
      found = at;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace zizezuderar
