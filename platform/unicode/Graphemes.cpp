#include "platform/unicode/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace platform::unicode {
namespace {

struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// The character-boundary rules, made once per thread: making them costs
// far more than segmenting a short text, and callers segment many.
icu::BreakIterator& characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error(std::string("grapheme segmentation failed: ") + u_errorName(status));
    return made;
  }();
  return *breaks;
}

// Calls `visit(begin, end)` with the byte range of each cluster, in order,
// until it returns false. `visit` must not segment text itself.
template <typename Visit>
void forEachBoundary(std::string_view text, Visit visit) {
  if (text.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  icu::BreakIterator& breaks = characterBreaks();
  breaks.setText(utext.get(), status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("grapheme segmentation failed: ") + u_errorName(status));
  int32_t begin = breaks.first();
  for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; begin = end, end = breaks.next()) {
    if (!visit(static_cast<std::size_t>(begin), static_cast<std::size_t>(end))) return;
  }
}

// Whether every byte is ASCII: each byte is then one cluster, except that
// CR followed by LF is one.
bool isAscii(std::string_view text) {
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0x80u) != 0) return false;
  }
  return true;
}

}  // namespace

void forEachGrapheme(std::string_view text, const std::function<bool(std::string_view)>& visit) {
  // Between two ASCII characters other than CR then LF the rules always
  // break, so ASCII needs no rules at all; the rest is segmented a window at
  // a time (clusters handed out after segmenting, so that `visit` may
  // segment other text on this thread). A window that ends where the rules
  // might not break keeps its last cluster for the next window.
  constexpr std::size_t window = 64 * 1024;
  auto ascii = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0x80u) == 0; };
  auto surelyBreaksBefore = [&](std::size_t at) {
    return at == text.size() || (ascii(at - 1) && ascii(at) && !(text[at - 1] == '\r' && text[at] == '\n'));
  };
  std::vector<std::string_view> clusters;
  std::size_t at = 0;
  std::size_t reach = window;
  while (at < text.size()) {
    if (ascii(at) && (at + 1 == text.size() || ascii(at + 1))) {
      const std::size_t length = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
      if (!visit(text.substr(at, length))) return;
      at += length;
      continue;
    }
    std::size_t end = at + 1;
    const std::size_t limit = std::min(text.size(), at + reach);
    while (end < limit && !surelyBreaksBefore(end)) ++end;
    // A window cut short ends before a character, never inside one.
    while (!surelyBreaksBefore(end) && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) --end;
    clusters.clear();
    forEachBoundary(text.substr(at, end - at), [&](std::size_t begin, std::size_t stop) {
      clusters.push_back(text.substr(at + begin, stop - begin));
      return true;
    });
    if (!surelyBreaksBefore(end)) {
      if (clusters.size() < 2) {
        reach *= 2;  // one cluster longer than the window: look further
        continue;
      }
      clusters.pop_back();
    }
    reach = window;
    for (const auto cluster : clusters) {
      if (!visit(cluster)) return;
      at += cluster.size();
    }
  }
}

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> clusters;
  forEachBoundary(text, [&](std::size_t begin, std::size_t end) {
    clusters.push_back(text.substr(begin, end - begin));
    return true;
  });
  return clusters;
}

std::size_t graphemeCount(std::string_view text) {
  if (isAscii(text)) {
    std::size_t crlf = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++crlf;
    return text.size() - crlf;
  }
  std::size_t count = 0;
  forEachBoundary(text, [&](std::size_t, std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string_view firstGraphemes(std::string_view text, std::size_t count) {
  std::size_t taken = 0;
  std::size_t length = count == 0 ? 0 : text.size();
  if (count > 0) {
    forEachBoundary(text, [&](std::size_t, std::size_t end) {
      if (++taken < count) return true;
      length = end;
      return false;
    });
  }
  return text.substr(0, length);
}

std::string fitToWidth(std::string_view text, std::size_t width) {
  std::string fitted(firstGraphemes(text, width));
  const std::size_t count = graphemeCount(fitted);
  if (count < width) fitted.append(width - count, ' ');
  return fitted;
}

}  // namespace platform::unicode
