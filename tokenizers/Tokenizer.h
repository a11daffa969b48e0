// A tokenizer read from a tokenizer.json file: added tokens, normaliser,
// pre-tokeniser, model, post-processor and decoder run as one pipeline.
//
// Immutable once built; encode and decode may run on any number of threads at
// once (the model's word cache locks itself).
#pragma once

#include "tokenizers/AddedVocabulary.h"
#include "tokenizers/Decoder.h"
#include "tokenizers/Model.h"
#include "tokenizers/Normalizer.h"
#include "tokenizers/PostProcessor.h"
#include "tokenizers/PreTokenizer.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tokenizers {

class Tokenizer {
 public:
  // Throws TokenizerError for a file that cannot be read, is not JSON, or
  // describes a component the library does not support.
  static std::unique_ptr<Tokenizer> fromFile(const std::filesystem::path& file);
  static std::unique_ptr<Tokenizer> fromJson(const nlohmann::json& description);

  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The ids of `text`. Ill-formed UTF-8 is read as U+FFFD. With
  // `addSpecialTokens`, the post-processor adds its markers.
  std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens = true) const;

  // The text of `ids`; unknown ids are left out, and so are special tokens
  // when `skipSpecialTokens` is true.
  std::string decode(std::span<const TokenId> ids, bool skipSpecialTokens = false) const;

  std::optional<TokenId> tokenToId(std::string_view token) const;
  std::optional<std::string> idToToken(TokenId id) const;
  bool isSpecial(TokenId id) const;

  // The model's vocabulary with the added tokens.
  std::size_t vocabularySize() const;
  const std::vector<AddedToken>& addedTokens() const { return addedVocabulary_.tokens(); }

 private:
  Tokenizer() = default;

  std::unique_ptr<Normalizer> normalizer_;
  std::unique_ptr<PreTokenizer> preTokenizer_;
  std::unique_ptr<Model> model_;
  std::unique_ptr<PostProcessor> postProcessor_;
  std::unique_ptr<Decoder> decoder_;
  AddedVocabulary addedVocabulary_;
};

}  // namespace tokenizers
