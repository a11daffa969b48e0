#include "tokenizers/models/Vocabulary.h"

#include "tokenizers/Error.h"

namespace tokenizers::models {

Vocabulary Vocabulary::fromObject(const nlohmann::json& object) {
  if (!object.is_object()) throw TokenizerError("A model's vocab is not an object.");
  Vocabulary vocabulary;
  vocabulary.ids_.reserve(object.size());
  for (const auto& [token, id] : object.items()) vocabulary.add(token, id.get<TokenId>());
  return vocabulary;
}

void Vocabulary::add(std::string token, TokenId id) {
  if (id < 0) throw TokenizerError("A token id is negative.");
  const auto index = static_cast<std::size_t>(id);
  if (index >= tokens_.size()) tokens_.resize(index + 1);
  tokens_[index] = token;
  ids_.insert_or_assign(std::move(token), id);
}

std::optional<std::string> Vocabulary::token(TokenId id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= tokens_.size()) return std::nullopt;
  return tokens_[static_cast<std::size_t>(id)];
}

}  // namespace tokenizers::models
