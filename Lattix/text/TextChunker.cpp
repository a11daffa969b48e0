#include "Lattix/text/TextChunker.h"

#include "platform/unicode/CharacterCategory.h"
#include "platform/unicode/Graphemes.h"

namespace lattix {
namespace {

std::size_t characters(std::string_view text) { return platform::unicode::graphemeCount(text); }

// Packs parts, as they come, into pieces of at most `maxChars`, joined by
// `separator`. Holds nothing but the pieces made and the one being filled.
class Packer {
 public:
  Packer(std::string_view separator, std::size_t maxChars)
      : separator_(separator), separatorCount_(characters(separator)), maxChars_(maxChars) {}

  void add(std::string part) { add(std::move(part), characters(part)); }

  void add(std::string part, std::size_t partCount) {
    if (current_.empty()) {
      current_ = std::move(part);
      currentCount_ = partCount;
    } else if (currentCount_ + separatorCount_ + partCount > maxChars_) {
      pieces_.push_back(std::move(current_));
      current_ = std::move(part);
      currentCount_ = partCount;
    } else {
      current_.append(separator_).append(part);
      currentCount_ += separatorCount_ + partCount;
    }
  }

  std::vector<std::string> finish() && {
    if (!current_.empty()) pieces_.push_back(std::move(current_));
    return std::move(pieces_);
  }

 private:
  std::string_view separator_;
  std::size_t separatorCount_;
  std::size_t maxChars_;
  std::vector<std::string> pieces_;
  std::string current_;
  std::size_t currentCount_ = 0;
};

std::string trimSpacesAndTabs(std::string_view text) {
  const auto start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

// Cuts `text` after every `maxChars` clusters and hands each slice with its
// count to `take`.
template <class Take>
void hardSplitInto(std::string_view text, std::size_t maxChars, Take&& take) {
  std::string current;
  std::size_t count = 0;
  platform::unicode::forEachGrapheme(text, [&](std::string_view cluster) {
    current.append(cluster);
    if (++count == maxChars) {
      take(std::move(current), count);
      current.clear();
      count = 0;
    }
    return true;
  });
  if (!current.empty()) take(std::move(current), count);
}

// The sentence parts of a paragraph, packed by one space into `packer`.
void splitBySentenceInto(std::string_view paragraph, std::size_t maxChars, Packer& packer) {
  auto takeSentence = [&](std::string sentence) {
    const std::size_t count = characters(sentence);
    if (count <= maxChars) {
      packer.add(std::move(sentence), count);
    } else {
      hardSplitInto(sentence, maxChars, [&](std::string slice, std::size_t sliceCount) {
        packer.add(std::move(slice), sliceCount);
      });
    }
  };
  // A sentence ends with a full stop that ends the paragraph or comes
  // before a space or a line feed.
  std::string current;
  bool afterFullStop = false;
  platform::unicode::forEachGrapheme(paragraph, [&](std::string_view cluster) {
    if (afterFullStop && (cluster == " " || cluster == "\n")) {
      takeSentence(trimSpacesAndTabs(current));
      current.clear();
    }
    current.append(cluster);
    afterFullStop = cluster == ".";
    return true;
  });
  if (afterFullStop) {
    takeSentence(trimSpacesAndTabs(current));
  } else if (auto rest = trimSpacesAndTabs(current); !rest.empty()) {
    takeSentence(std::move(rest));
  }
}

}  // namespace

std::vector<std::string> TextChunker::hardSplit(std::string_view text, std::size_t maxChars) {
  std::vector<std::string> slices;
  hardSplitInto(text, maxChars, [&](std::string slice, std::size_t) { slices.push_back(std::move(slice)); });
  return slices;
}

std::vector<std::string> TextChunker::splitBySentence(std::string_view paragraph, std::size_t maxChars) {
  Packer packer(" ", maxChars);
  splitBySentenceInto(paragraph, maxChars, packer);
  return std::move(packer).finish();
}

std::vector<std::string> TextChunker::chunk(std::string_view text, std::size_t maxChars) {
  Packer packer("\n\n", maxChars);
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find("\n\n", start), text.size());
    const auto paragraph = platform::unicode::trimWhitespace(text.substr(start, end - start));
    if (!paragraph.empty()) {
      if (characters(paragraph) <= maxChars) {
        packer.add(std::string(paragraph));
      } else {
        for (auto& piece : splitBySentence(paragraph, maxChars)) packer.add(std::move(piece));
      }
    }
    start = end + 2;
  }
  return std::move(packer).finish();
}

std::vector<std::string> TextChunker::chunk(const std::vector<std::string>& texts, std::size_t maxChars) {
  std::vector<std::string> chunks;
  for (const auto& text : texts) {
    for (auto& piece : chunk(text, maxChars)) chunks.push_back(std::move(piece));
  }
  return chunks;
}

}  // namespace lattix
