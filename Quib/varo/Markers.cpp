#include "Quib/varo/Markers.h"

#include "platform/unicode/CharacterCategory.h"
#include "platform/unicode/Graphemes.h"

#include <algorithm>
#include <utility>

namespace quib::Varo {
namespace {

using platform::unicode::codePoints;

struct MarkerMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  // The marker's number when its digits are ASCII; none otherwise.
  std::optional<std::int64_t> number;
};

// The complete marker "[[d]]", "[[dd]]" or "[[ddd]]" (decimal digits of
// any script) starting at byte `at`, if there is one.
std::optional<MarkerMatch> markerAt(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) != "[[") return std::nullopt;
  std::size_t position = at + 2;
  int digits = 0;
  bool ascii = true;
  std::int64_t number = 0;
  while (digits < 3 && position < text.size()) {
    const auto points = codePoints(text.substr(position, std::min<std::size_t>(4, text.size() - position)));
    if (points.empty() || !platform::unicode::isDecimalDigit(points.front().value)) break;
    if (points.front().value >= '0' && points.front().value <= '9') {
      number = number * 10 + (points.front().value - '0');
    } else {
      ascii = false;
    }
    position += points.front().bytes.size();
    ++digits;
  }
  if (digits == 0 || text.substr(position, 2) != "]]") return std::nullopt;
  return MarkerMatch{at, position + 2, ascii ? std::optional(number) : std::nullopt};
}

// Every complete marker, left to right, without overlaps.
std::vector<MarkerMatch> findMarkers(std::string_view text) {
  std::vector<MarkerMatch> matches;
  std::size_t at = 0;
  while ((at = text.find("[[", at)) != std::string_view::npos) {
    if (auto match = markerAt(text, at)) {
      matches.push_back(*match);
      at = match->end;
    } else {
      ++at;
    }
  }
  return matches;
}

bool isBlank(std::string_view text) {
  for (const auto& point : codePoints(text)) {
    if (!isSpaceOrLineBreak(point.value)) return false;
  }
  return true;
}

// Whether `piece` (whole characters) could still become a marker.
bool isPartial(const std::vector<std::string_view>& characters, std::size_t from) {
  const std::size_t length = characters.size() - from;
  if (length == 0 || length > 7) return false;
  std::size_t position = from;
  if (characters[position++] != "[") return false;
  if (position == characters.size()) return true;
  if (characters[position++] != "[") return false;
  int numerals = 0;
  while (position < characters.size() && numerals < 3) {
    const auto points = codePoints(characters[position]);
    if (points.size() != 1 || !platform::unicode::isNumber(points.front().value)) break;
    ++numerals;
    ++position;
  }
  if (position == characters.size()) return true;
  if (numerals == 0 || characters[position] != "]") return false;
  return position + 1 == characters.size();
}

}  // namespace

bool isSpaceOrLineBreak(int codePoint) {
  return platform::unicode::isWhitespace(codePoint) || codePoint == 0x0B || codePoint == 0x0C || codePoint == 0x85;
}

std::vector<Sentence> splitSentences(std::string_view text) {
  const auto characters = platform::unicode::graphemes(text);
  std::vector<Sentence> sentences;
  std::size_t start = 0;  // in characters
  std::size_t startByte = 0;
  std::size_t byte = 0;
  auto emit = [&](std::size_t end, std::size_t endByte) {
    const auto piece = text.substr(startByte, endByte - startByte);
    if (!isBlank(piece)) {
      sentences.push_back({std::string(piece), static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)});
    }
    start = end;
    startByte = endByte;
  };
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const auto current = characters[i];
    byte += current.size();
    if (i + 1 >= characters.size()) break;
    const auto next = characters[i + 1];
    const bool terminator = current == "." || current == "!" || current == "?";
    const bool boundary = (terminator && (next == " " || next == "\n")) || (current == "\n" && next == "\n");
    if (!boundary) continue;
    byte += next.size();
    ++i;
    emit(i + 1, byte);
  }
  if (startByte < text.size()) emit(characters.size(), text.size());
  return sentences;
}

std::vector<TextSpan> mergeSpans(std::vector<TextSpan> spans) {
  std::sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) {
    return a.lower != b.lower ? a.lower < b.lower : a.upper < b.upper;
  });
  std::vector<TextSpan> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && merged.back().upper >= span.lower) {
      merged.back().upper = std::max(merged.back().upper, span.upper);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

std::string removingMarkers(std::string_view text) {
  std::string out;
  std::size_t previous = 0;
  for (const auto& match : findMarkers(text)) {
    out += text.substr(previous, match.begin - previous);
    previous = match.end;
  }
  out += text.substr(previous);
  return out;
}

MarkerAnnotation parseMarkers(std::string_view answer, const SourceIndex& sourceIndex) {
  const auto matches = findMarkers(answer);
  MarkerAnnotation annotation;
  if (matches.empty()) {
    annotation.visibleText = std::string(answer);
    return annotation;
  }
  std::vector<std::pair<std::int64_t, std::string>> citations;
  std::int64_t offset = 0;
  std::size_t previous = 0;
  for (const auto& match : matches) {
    const auto before = answer.substr(previous, match.begin - previous);
    annotation.visibleText += before;
    offset += static_cast<std::int64_t>(platform::unicode::graphemeCount(before));
    previous = match.end;
    ++annotation.markerCount;
    if (!match.number) continue;
    if (auto document = sourceIndex.find(*match.number); document != sourceIndex.end()) {
      citations.emplace_back(offset, document->second);
    }
  }
  annotation.visibleText += answer.substr(previous);

  const auto sentences = splitSentences(annotation.visibleText);
  if (sentences.empty()) return annotation;
  std::map<std::string, std::vector<TextSpan>> spans;
  for (const auto& [at, document] : citations) {
    const Sentence* chosen = &sentences.front();
    for (const auto& sentence : sentences) {
      if (sentence.lower < at) chosen = &sentence;
    }
    spans[document].push_back({chosen->lower, chosen->upper});
  }
  for (auto& [document, list] : spans) annotation.spansByDocument[document] = mergeSpans(std::move(list));
  return annotation;
}

std::optional<std::size_t> MarkerStreamFilter::partialMarkerSuffixStart(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Only the last 7 characters can hold an unfinished marker; look at a
  // few more bytes than that so the characters are whole.
  const std::size_t tailStart = text.size() > 64 ? text.size() - 64 : 0;
  auto characters = platform::unicode::graphemes(text.substr(tailStart));
  const std::size_t first = characters.size() > 7 ? characters.size() - 7 : 0;
  for (std::size_t p = characters.size(); p-- > first;) {
    if (characters[p] != "[" || !isPartial(characters, p)) continue;
    std::size_t start = p;
    if (p > 0 && characters[p - 1] == "[" && isPartial(characters, p - 1)) start = p - 1;
    return static_cast<std::size_t>(characters[start].data() - text.data());
  }
  return std::nullopt;
}

std::string MarkerStreamFilter::feed(std::string_view chunk) {
  std::string combined = std::move(pending_);
  combined += chunk;
  combined = removingMarkers(combined);
  pending_.clear();
  if (auto start = partialMarkerSuffixStart(combined)) {
    pending_ = combined.substr(*start);
    combined.resize(*start);
  }
  return combined;
}

}  // namespace quib::Varo
