// Picture regions as media fragments ("xywh=pixel:x,y,w,h").
#include "Kyr/records/KyrRecord.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace kyr {
namespace {

// Pieces of `text` between `separator`s, empty ones dropped.
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find(separator, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// A decimal integer with an optional sign; nothing for anything else.
std::optional<std::int64_t> integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string KyrRecord::Region::fragment() const {
  return "xywh=pixel:" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
         std::to_string(height);
}

std::optional<KyrRecord::Region> KyrRecord::Region::fromFragment(std::string_view fragment) {
  std::optional<std::string_view> dimensions;
  for (auto piece : nonEmptyPieces(fragment, '&')) {
    if (piece.starts_with("xywh=")) {
      dimensions = piece.substr(5);
      break;
    }
  }
  if (!dimensions) return std::nullopt;
  if (dimensions->starts_with("pixel:")) dimensions->remove_prefix(6);
  std::vector<std::int64_t> numbers;
  for (auto piece : nonEmptyPieces(*dimensions, ',')) {
    if (auto number = integer(piece)) numbers.push_back(*number);
  }
  if (numbers.size() != 4 || numbers[2] < 1 || numbers[3] < 1) return std::nullopt;
  return Region{.x = numbers[0], .y = numbers[1], .width = numbers[2], .height = numbers[3], .embedding = {},
                .text = {}};
}

std::optional<KyrRecord::Region> KyrRecord::Region::fromURL(std::string_view url) {
  const auto hash = url.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  return fromFragment(url.substr(hash + 1));
}

}  // namespace kyr
