// Cuts long texts into chunks of at most `maxChars` user-perceived
// characters: by paragraph ("\n\n") first, then by sentence (a full stop at
// the end or before a space or line feed), then by hard cuts. Paragraph
// pieces are joined by "\n\n", sentence parts by one space; nothing else is
// ever inserted. The batch-embedding route cuts its inputs at 1500.
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lattix {

class TextChunker {
 public:
  TextChunker() = delete;

  static std::vector<std::string> chunk(std::string_view text, std::size_t maxChars);
  // The chunks of every text, text after text; no chunk spans two texts.
  static std::vector<std::string> chunk(const std::vector<std::string>& texts, std::size_t maxChars);

  static std::vector<std::string> splitBySentence(std::string_view paragraph, std::size_t maxChars);
  static std::vector<std::string> hardSplit(std::string_view text, std::size_t maxChars);
};

}  // namespace lattix
