#include "Kyr/records/KyrChunker.h"

#include "Kyr/home/Text.h"
#include "platform/unicode/Graphemes.h"
#include "platform/unicode/Sentences.h"

#include <optional>

namespace kyr {
namespace {

// A chunk being filled, with its length in characters.
class Packer {
 public:
  Packer(std::vector<std::string>& output, std::size_t target) : output_(output), target_(target) {}

  // Appends `piece` after `separator` when the result stays within the
  // target, else starts a new chunk with it.
  void add(std::string_view piece, std::size_t characters, std::string_view separator) {
    if (current_.empty()) {
      current_ = piece;
      characters_ = characters;
    } else if (characters_ + separator.size() + characters <= target_) {
      current_.append(separator).append(piece);
      characters_ += separator.size() + characters;
    } else {
      flush();
      current_ = piece;
      characters_ = characters;
    }
  }

  void flush() {
    if (!current_.empty()) output_.push_back(std::move(current_));
    current_.clear();
    characters_ = 0;
  }

 private:
  std::vector<std::string>& output_;
  std::size_t target_;
  std::string current_;
  std::size_t characters_ = 0;
};

void packSentences(std::string_view paragraph, std::size_t target, std::size_t maximum,
                   std::vector<std::string>& output) {
  Packer packer(output, target);
  for (auto sentence : platform::unicode::sentences(paragraph)) {
    sentence = text::trimmingWhitespaceAndNewlines(sentence);
    if (sentence.empty()) continue;
    const auto clusters = platform::unicode::graphemes(sentence);
    for (std::size_t start = 0; start < clusters.size(); start += maximum) {
      const std::size_t count = std::min(maximum, clusters.size() - start);
      const char* begin = clusters[start].data();
      const char* end = clusters[start + count - 1].data() + clusters[start + count - 1].size();
      packer.add(std::string_view(begin, static_cast<std::size_t>(end - begin)), count, " ");
    }
  }
  packer.flush();
}

}  // namespace

std::vector<std::string> KyrChunker::split(std::string_view text, std::size_t target, std::size_t maximum) {
  std::vector<std::string> output;
  Packer packer(output, target);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find("\n\n", start), text.size());
    const std::string_view paragraph = text::trimmingWhitespaceAndNewlines(text.substr(start, end - start));
    start = end + 2;
    if (paragraph.empty()) continue;
    const std::size_t characters = platform::unicode::graphemeCount(paragraph);
    if (characters <= maximum) {
      packer.add(paragraph, characters, "\n\n");
    } else {
      packer.flush();
      packSentences(paragraph, target, maximum, output);
    }
  }
  packer.flush();
  return output;
}

}  // namespace kyr
