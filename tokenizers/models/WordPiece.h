// The WordPiece model: greedy longest-match-first over the vocabulary, with a
// prefix marking fragments that continue a word; a word that cannot be spelled
// (or is too long) becomes the unknown token. Immutable; thread-safe.
#pragma once

#include "tokenizers/Model.h"
#include "tokenizers/models/Vocabulary.h"

namespace tokenizers::models {

class WordPiece final : public Model {
 public:
  WordPiece(Vocabulary vocabulary, std::string unknownToken, std::string continuingSubwordPrefix,
            std::size_t maxInputCharsPerWord);
  static std::unique_ptr<WordPiece> fromJson(const nlohmann::json& description);

  void tokenize(std::string_view fragment, std::vector<TokenId>& ids) const override;
  std::optional<TokenId> tokenToId(std::string_view token) const override { return vocabulary_.find(token); }
  std::optional<std::string> idToToken(TokenId id) const override { return vocabulary_.token(id); }
  std::size_t vocabularySize() const override { return vocabulary_.size(); }

 private:
  Vocabulary vocabulary_;
  std::string unknownToken_;
  std::string continuingSubwordPrefix_;
  std::size_t maxInputCharsPerWord_;
};

}  // namespace tokenizers::models
