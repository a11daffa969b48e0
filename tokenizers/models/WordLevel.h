// The word-level model: each fragment is one vocabulary entry or the unknown
// token. Immutable; thread-safe.
#pragma once

#include "tokenizers/Model.h"
#include "tokenizers/models/Vocabulary.h"

namespace tokenizers::models {

class WordLevel final : public Model {
 public:
  WordLevel(Vocabulary vocabulary, std::string unknownToken);
  static std::unique_ptr<WordLevel> fromJson(const nlohmann::json& description);

  void tokenize(std::string_view fragment, std::vector<TokenId>& ids) const override;
  std::optional<TokenId> tokenToId(std::string_view token) const override { return vocabulary_.find(token); }
  std::optional<std::string> idToToken(TokenId id) const override { return vocabulary_.token(id); }
  std::size_t vocabularySize() const override { return vocabulary_.size(); }

 private:
  Vocabulary vocabulary_;
  std::string unknownToken_;
};

}  // namespace tokenizers::models
