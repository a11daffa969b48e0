#include "tokenizers/models/WordPiece.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/Json.h"

namespace tokenizers::models {

WordPiece::WordPiece(Vocabulary vocabulary, std::string unknownToken, std::string continuingSubwordPrefix,
                     std::size_t maxInputCharsPerWord)
    : vocabulary_(std::move(vocabulary)), unknownToken_(std::move(unknownToken)),
      continuingSubwordPrefix_(std::move(continuingSubwordPrefix)), maxInputCharsPerWord_(maxInputCharsPerWord) {}

std::unique_ptr<WordPiece> WordPiece::fromJson(const nlohmann::json& description) {
  return std::make_unique<WordPiece>(Vocabulary::fromObject(description.at("vocab")),
                                     detail::valueOr<std::string>(description, "unk_token", "[UNK]"),
                                     detail::valueOr<std::string>(description, "continuing_subword_prefix", "##"),
                                     detail::valueOr<std::size_t>(description, "max_input_chars_per_word", 100));
}

void WordPiece::tokenize(std::string_view fragment, std::vector<TokenId>& ids) const {
  auto unknown = [&] {
    auto id = vocabulary_.find(unknownToken_);
    if (!id) throw TokenizerError("The unknown token `" + unknownToken_ + "` is not in the vocabulary.");
    ids.push_back(*id);
  };
  std::size_t characters = 0;
  for (char c : fragment) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > maxInputCharsPerWord_) return unknown();

  std::vector<TokenId> fragments;
  std::string candidate;
  std::size_t start = 0;
  while (start < fragment.size()) {
    std::size_t end = fragment.size();
    std::optional<TokenId> found;
    while (start < end) {
      candidate.clear();
      if (start > 0) candidate += continuingSubwordPrefix_;
      candidate += fragment.substr(start, end - start);
      if ((found = vocabulary_.find(candidate))) break;
      do {
        --end;
      } while (end > start && (static_cast<unsigned char>(fragment[end]) & 0xC0) == 0x80);
    }
    if (!found) return unknown();
    fragments.push_back(*found);
    start = end;
  }
  ids.insert(ids.end(), fragments.begin(), fragments.end());
}

}  // namespace tokenizers::models
