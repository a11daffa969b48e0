#include "tokenizers/PrecompiledCharsMap.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/Unicode.h"

#include "platform/json/Base64.h"
#include "platform/unicode/Graphemes.h"

namespace tokenizers {
PrecompiledCharsMap PrecompiledCharsMap::fromBase64(std::string_view base64) {
  PrecompiledCharsMap map;
  const auto decoded = platform::json::decodeBase64(base64);
  if (!decoded) throw TokenizerError("The precompiled character map is not base64.");
  const std::string bytes(reinterpret_cast<const char*>(decoded->data()), decoded->size());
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
  for (const std::string_view grapheme : platform::unicode::graphemes(text)) {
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
