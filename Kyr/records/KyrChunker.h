// Cuts long text into chunks for indexing, on paragraph and sentence
// boundaries.
//
// Sizes count user-perceived characters (extended grapheme clusters; CR LF
// is one). Paragraphs are the pieces between two consecutive line feeds,
// trimmed of white space and line breaks. Neighbouring paragraphs share a
// chunk, joined by a blank line, while it stays within `target`; a
// paragraph of up to `maximum` characters is never cut; a longer one is
// packed by Unicode sentences, joined by one space within `target`, and a
// sentence longer than `maximum` is cut every `maximum` characters. No chunk
// is empty or longer than the larger of `target` and `maximum`.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

struct KyrChunker {
  KyrChunker() = delete;

  // REQUIRES: maximum >= 1.
  static std::vector<std::string> split(std::string_view text, std::size_t target, std::size_t maximum);
};

}  // namespace kyr
