#include "tokenizers/Tokenizer.h"

#include "tokenizers/Error.h"
#include "tokenizers/detail/Json.h"
#include "tokenizers/detail/Unicode.h"

#include <fstream>
#include <sstream>
#include <algorithm>
#include <unordered_map>

namespace tokenizers {
namespace {

// Added tokens get their ids the way the standard implementation gives them,
// whatever the file says: a token the model knows keeps the model's id, any
// other takes the next id after the vocabulary and the added tokens so far.
// Files written by that implementation already agree.
std::vector<AddedToken> assignAddedTokenIds(std::vector<AddedToken> tokens, const Model& model) {
  std::vector<AddedToken> assigned;
  std::unordered_map<std::string, std::size_t> byContent;
  const auto vocabularySize = static_cast<TokenId>(model.vocabularySize());
  std::optional<TokenId> highest;
  for (auto& token : tokens) {
    if (token.content.empty()) continue;
    if (auto known = byContent.find(token.content); known != byContent.end()) {
      const TokenId id = assigned[known->second].id;
      assigned[known->second] = token;
      assigned[known->second].id = id;
      continue;
    }
    if (auto id = model.tokenToId(token.content)) {
      token.id = *id;
    } else if (!highest) {
      token.id = vocabularySize;
    } else {
      token.id = *highest >= vocabularySize || vocabularySize == 0 ? *highest + 1 : vocabularySize;
    }
    highest = highest ? std::max(*highest, token.id) : token.id;
    byContent.emplace(token.content, assigned.size());
    assigned.push_back(std::move(token));
  }
  return assigned;
}

}  // namespace

std::unique_ptr<Tokenizer> Tokenizer::fromFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw TokenizerError("Cannot read " + file.string() + ".");
  std::ostringstream text;
  text << in.rdbuf();
  nlohmann::json description = nlohmann::json::parse(text.str(), nullptr, false);
  if (description.is_discarded()) throw TokenizerError(file.string() + " is not valid JSON.");
  return fromJson(description);
}

std::unique_ptr<Tokenizer> Tokenizer::fromJson(const nlohmann::json& description) {
  std::unique_ptr<Tokenizer> tokenizer(new Tokenizer());
  try {
    if (const auto* normalizer = detail::member(description, "normalizer")) {
      tokenizer->normalizer_ = makeNormalizer(*normalizer);
    }
    if (const auto* preTokenizer = detail::member(description, "pre_tokenizer")) {
      tokenizer->preTokenizer_ = makePreTokenizer(*preTokenizer);
    }
    const auto* model = detail::member(description, "model");
    if (model == nullptr) throw TokenizerError("The tokenizer has no model.");
    tokenizer->model_ = makeModel(*model);
    if (const auto* postProcessor = detail::member(description, "post_processor")) {
      tokenizer->postProcessor_ = makePostProcessor(*postProcessor);
    }
    if (const auto* decoder = detail::member(description, "decoder")) tokenizer->decoder_ = makeDecoder(*decoder);
    std::vector<AddedToken> added;
    if (const auto* list = detail::member(description, "added_tokens")) {
      for (const auto& entry : *list) added.push_back(AddedToken::fromJson(entry));
    }
    tokenizer->addedVocabulary_ =
        AddedVocabulary(assignAddedTokenIds(std::move(added), *tokenizer->model_), tokenizer->normalizer_.get());
  } catch (const nlohmann::json::exception& error) {
    throw TokenizerError(std::string("Malformed tokenizer description: ") + error.what());
  }
  return tokenizer;
}

std::vector<TokenId> Tokenizer::encode(std::string_view text, bool addSpecialTokens) const {
  const std::string input = detail::sanitizeUtf8(text);
  Fragments fragments;
  for (auto& fragment : addedVocabulary_.splitRaw(input)) {
    if (fragment.id) {
      fragments.push_back(std::move(fragment));
      continue;
    }
    if (normalizer_) fragment.text = normalizer_->normalize(fragment.text);
    addedVocabulary_.splitNormalized(fragment, fragments);
  }
  if (preTokenizer_) preTokenizer_->split(fragments);
  std::vector<TokenId> ids;
  ids.reserve(input.size() / 3 + 4);
  for (const auto& fragment : fragments) {
    if (fragment.id) {
      ids.push_back(*fragment.id);
    } else {
      model_->tokenize(fragment.text, ids);
    }
  }
  if (postProcessor_) ids = postProcessor_->process(std::move(ids), addSpecialTokens);
  return ids;
}

std::string Tokenizer::decode(std::span<const TokenId> ids, bool skipSpecialTokens) const {
  std::vector<std::string> tokens;
  tokens.reserve(ids.size());
  for (TokenId id : ids) {
    if (const AddedToken* added = addedVocabulary_.tokenWithId(id)) {
      if (!(skipSpecialTokens && added->special)) tokens.push_back(added->content);
      continue;
    }
    if (auto token = model_->idToToken(id)) tokens.push_back(std::move(*token));
  }
  if (!decoder_) {
    std::string joined;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0) joined.push_back(' ');
      joined += tokens[i];
    }
    return joined;
  }
  std::string text;
  for (const auto& part : decoder_->decodeChain(std::move(tokens))) text += part;
  return text;
}

std::optional<TokenId> Tokenizer::tokenToId(std::string_view token) const {
  if (auto id = addedVocabulary_.tokenToId(token)) return id;
  return model_->tokenToId(token);
}

std::optional<std::string> Tokenizer::idToToken(TokenId id) const {
  if (const AddedToken* added = addedVocabulary_.tokenWithId(id)) return added->content;
  return model_->idToToken(id);
}

bool Tokenizer::isSpecial(TokenId id) const {
  const AddedToken* added = addedVocabulary_.tokenWithId(id);
  return added != nullptr && added->special;
}

std::size_t Tokenizer::vocabularySize() const {
  std::size_t size = model_->vocabularySize();
  for (const auto& token : addedVocabulary_.tokens()) {
    if (!model_->idToToken(token.id)) ++size;
  }
  return size;
}

}  // namespace tokenizers
