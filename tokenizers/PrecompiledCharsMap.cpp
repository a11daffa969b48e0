#include "tokenizers/PrecompiledCharsMap.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

namespace tokenizers {
namespace {

std::string decodeBase64(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=' || c == '\n' || c == '\r') continue;
    const int value = digit(c);
    if (value < 0) throw TokenizerError("The precompiled character map is not base64.");
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// Byte offsets of the extended grapheme clusters of `text`.
std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) throw TokenizerError("Cannot split text into graphemes.");
  const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  breaks->setText(unicode);
  // Map UTF-16 offsets back to UTF-8 offsets.
  std::vector<std::size_t> utf8Offset;
  utf8Offset.reserve(static_cast<std::size_t>(unicode.length()) + 1);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = detail::nextCodePoint(text, i);
    utf8Offset.push_back(start);
    if (c >= 0x10000) utf8Offset.push_back(start);
  }
  utf8Offset.push_back(text.size());
  std::vector<std::size_t> boundaries;
  for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next()) {
    boundaries.push_back(utf8Offset[static_cast<std::size_t>(at)]);
  }
  return boundaries;
}

}  // namespace

PrecompiledCharsMap PrecompiledCharsMap::fromBase64(std::string_view base64) {
  PrecompiledCharsMap map;
  const std::string bytes = decodeBase64(base64);
  if (bytes.empty()) return map;
  if (bytes.size() < 4) throw TokenizerError("The precompiled character map is truncated.");
  std::uint32_t trieSize = 0;
  for (int i = 3; i >= 0; --i) trieSize = (trieSize << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  if (trieSize % 4 != 0 || 4 + static_cast<std::size_t>(trieSize) > bytes.size()) {
    throw TokenizerError("The precompiled character map is truncated.");
  }
  map.trie_.resize(trieSize / 4);
  for (std::size_t unit = 0; unit < map.trie_.size(); ++unit) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[4 + unit * 4 + static_cast<std::size_t>(i)]);
    map.trie_[unit] = value;
  }
  map.replacements_ = bytes.substr(4 + trieSize);
  return map;
}

std::optional<std::string_view> PrecompiledCharsMap::transform(std::string_view chunk) const {
  if (trie_.empty()) return std::nullopt;
  auto offset = [](std::uint32_t unit) -> std::size_t { return (unit >> 10) << ((unit & (1u << 9)) >> 6); };
  auto label = [](std::uint32_t unit) -> std::size_t { return unit & ((1u << 31) | 0xFFu); };
  auto hasLeaf = [](std::uint32_t unit) { return ((unit >> 8) & 1u) == 1u; };
  std::size_t node = 0;
  std::uint32_t unit = trie_[node];
  node ^= offset(unit);
  for (char byte : chunk) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == 0) break;
    node ^= c;
    if (node >= trie_.size()) return std::nullopt;
    unit = trie_[node];
    if (label(unit) != c) return std::nullopt;
    node ^= offset(unit);
    if (node >= trie_.size()) return std::nullopt;
    if (hasLeaf(unit)) {
      // The first (shortest) prefix with a replacement wins.
      const std::size_t index = trie_[node] & ((1u << 31) - 1);
      if (index >= replacements_.size()) return std::nullopt;
      const std::size_t end = replacements_.find('\0', index);
      return std::string_view(replacements_).substr(index, end == std::string::npos ? std::string::npos : end - index);
    }
  }
  return std::nullopt;
}

std::string PrecompiledCharsMap::normalize(std::string_view text) const {
  if (trie_.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const auto boundaries = graphemeBoundaries(text);
  for (std::size_t b = 0; b + 1 < boundaries.size(); ++b) {
    const auto grapheme = text.substr(boundaries[b], boundaries[b + 1] - boundaries[b]);
    if (grapheme.size() < 6) {
      if (auto replaced = transform(grapheme)) {
        out.append(*replaced);
        continue;
      }
    }
    for (std::size_t i = 0; i < grapheme.size();) {
      const std::size_t start = i;
      detail::nextCodePoint(grapheme, i);
      const auto character = grapheme.substr(start, i - start);
      if (auto replaced = transform(character)) {
        out.append(*replaced);
      } else {
        out.append(character);
      }
    }
  }
  return out;
}

}  // namespace tokenizers
