// The character map that sentence-fragment models ship as
// "precompiled_charsmap": a double-array trie from input sequences to their
// normalised replacements. Immutable; safe from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tokenizers {

class PrecompiledCharsMap {
 public:
  // Decodes the base64 text of the map; an empty text gives the identity
  // map. Throws TokenizerError when the bytes are not a map.
  static PrecompiledCharsMap fromBase64(std::string_view base64);

  // Rewrites `text` grapheme by grapheme: a short grapheme the map knows is
  // replaced whole, otherwise its characters are replaced one by one.
  std::string normalize(std::string_view text) const;

 private:
  std::optional<std::string_view> transform(std::string_view chunk) const;

  std::vector<std::uint32_t> trie_;
  std::string replacements_;
};

}  // namespace tokenizers
