// Models: turn one pre-tokenised fragment into token ids, and map between ids
// and token texts. Immutable once built (caches are internal and locked);
// safe from any number of threads.
#pragma once

#include "tokenizers/Fragment.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tokenizers {

class Model {
 public:
  virtual ~Model() = default;

  // Appends the ids of `fragment` to `ids`. Throws TokenizerError when the fragment
  // cannot be represented (an unknown character and no unknown token).
  virtual void tokenize(std::string_view fragment, std::vector<TokenId>& ids) const = 0;

  virtual std::optional<TokenId> tokenToId(std::string_view token) const = 0;
  virtual std::optional<std::string> idToToken(TokenId id) const = 0;
  virtual std::size_t vocabularySize() const = 0;
};

// Builds the model a tokenizer.json "model" object describes: BPE, WordPiece,
// Unigram or WordLevel (the type may be left out, then the members tell).
// Throws TokenizerError for other types and malformed members.
std::unique_ptr<Model> makeModel(const nlohmann::json& description);

}  // namespace tokenizers
