#include "platform/unicode/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

namespace platform::unicode {
namespace {

struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// Calls `visit(begin, end)` with the byte range of each cluster, in order,
// until it returns false.
template <typename Visit>
void forEachGrapheme(std::string_view text, Visit visit) {
  if (text.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) throw std::runtime_error(std::string("grapheme segmentation failed: ") + u_errorName(status));
  breaks->setText(utext.get(), status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("grapheme segmentation failed: ") + u_errorName(status));
  int32_t begin = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; begin = end, end = breaks->next()) {
    if (!visit(static_cast<std::size_t>(begin), static_cast<std::size_t>(end))) return;
  }
}

}  // namespace

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> clusters;
  forEachGrapheme(text, [&](std::size_t begin, std::size_t end) {
    clusters.push_back(text.substr(begin, end - begin));
    return true;
  });
  return clusters;
}

std::size_t graphemeCount(std::string_view text) {
  std::size_t count = 0;
  forEachGrapheme(text, [&](std::size_t, std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string_view firstGraphemes(std::string_view text, std::size_t count) {
  std::size_t taken = 0;
  std::size_t length = count == 0 ? 0 : text.size();
  if (count > 0) {
    forEachGrapheme(text, [&](std::size_t, std::size_t end) {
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
