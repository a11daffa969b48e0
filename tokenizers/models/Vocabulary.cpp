#include "tokenizers/models/Vocabulary.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/Json.h"

namespace tokenizers::models {

Vocabulary Vocabulary::fromObject(const nlohmann::json& object) {
  if (!object.is_object()) throw TokenizerError("A model's vocab is not an object.");
  // The id -> token table grows to the highest id, so ids are held to a
  // bound in proportion to the number of entries: real vocabularies number
  // their tokens from 0 with few gaps, if any.
  const auto highestAllowed = static_cast<TokenId>(2 * object.size() + 1024);
  Vocabulary vocabulary;
  vocabulary.ids_.reserve(object.size());
  for (const auto& [token, value] : object.items()) {
    const TokenId id = detail::tokenIdOf(value);
    if (id > highestAllowed) {
      throw TokenizerError("The token id " + std::to_string(id) + " of `" + token + "` lies far beyond the " +
                           std::to_string(object.size()) + " entries of the model's vocab.");
    }
    vocabulary.add(token, id);
  }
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
