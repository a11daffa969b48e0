#include "ZIZEZUderar/generate/StopStringFilter.h"

#include <algorithm>
#include <utility>

#include "platform/unicode/Graphemes.h"
#include "platform/unicode/Normalization.h"

namespace zizezuderar {
namespace {

namespace unicode = platform::unicode;

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

/// The text spanned by characters [first, first + count).
std::string_view span(const std::vector<std::string_view>& characters, std::size_t first, std::size_t count) {
  const char* begin = characters[first].data();
  const std::string_view& last = characters[first + count - 1];
  return std::string_view(begin, static_cast<std::size_t>(last.data() + last.size() - begin));
}

std::string joined(const std::vector<std::string>& characters, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += characters[i];
  return text;
}

}  // namespace

StopStringFilter::StopStringFilter(const std::set<std::string>& stopStrings) {
  for (const std::string& stop : stopStrings) {
    if (!stop.empty()) stopStrings_.push_back(stop);
  }
  std::stable_sort(stopStrings_.begin(), stopStrings_.end(), [](const std::string& a, const std::string& b) {
    return unicode::graphemeCount(a) > unicode::graphemeCount(b);
  });
  for (const std::string& stop : stopStrings_) {
    std::vector<std::string> characters;
    for (std::string_view character : unicode::graphemes(stop)) characters.emplace_back(character);
    stopCharacters_.push_back(std::move(characters));
  }
}

StopStringFilter::Result StopStringFilter::process(const std::string& piece) {
  if (stopped_) return {std::nullopt, true};
  if (stopStrings_.empty()) return {nonEmpty(piece), false};
  buffer_ += piece;
  const std::vector<std::string_view> characters = unicode::graphemes(buffer_);

  // The earliest occurrence of any stop string; at one position the longer
  // (earlier in order) string wins.
  std::optional<std::size_t> matchStart;
  for (std::size_t start = 0; start < characters.size() && !matchStart; ++start) {
    for (const auto& stop : stopCharacters_) {
      if (start + stop.size() > characters.size()) continue;
      if (unicode::canonicallyEqual(span(characters, start, stop.size()), joined(stop, stop.size()))) {
        matchStart = start;
        break;
      }
    }
  }
  if (matchStart) {
    std::string released = *matchStart == 0 ? std::string() : std::string(span(characters, 0, *matchStart));
    buffer_.clear();
    stopped_ = true;
    return {nonEmpty(std::move(released)), true};
  }

  const std::size_t held = holdBackLength(characters);
  const std::size_t releasedCount = characters.size() - held;
  std::string released = releasedCount == 0 ? std::string() : std::string(span(characters, 0, releasedCount));
  buffer_ = held == 0 ? std::string() : std::string(span(characters, releasedCount, held));
  return {nonEmpty(std::move(released)), false};
}

std::size_t StopStringFilter::holdBackLength(const std::vector<std::string_view>& characters) const {
  std::size_t best = 0;
  for (const auto& stop : stopCharacters_) {
    const std::size_t longest = std::min(stop.size() - 1, characters.size());
    for (std::size_t k = longest; k > best; --k) {
      if (unicode::canonicallyEqual(span(characters, characters.size() - k, k), joined(stop, k))) {
        best = k;
        break;
      }
    }
  }
  return best;
}

std::optional<std::string> StopStringFilter::finish() {
  if (stopStrings_.empty() || stopped_ || buffer_.empty()) return std::nullopt;
  return nonEmpty(std::exchange(buffer_, std::string()));
}

}  // namespace zizezuderar
