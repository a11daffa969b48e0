// Tokens added on top of a model's vocabulary (chat markers, special tokens):
// they are found in the text before anything else runs, so no normaliser,
// pre-tokeniser or model ever splits them. Immutable; thread-safe.
#pragma once

#include "tokenizers/Normalizer.h"
#include "tokenizers/Fragment.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tokenizers {

struct AddedToken {
  std::string content;
  TokenId id = 0;
  bool special = false;
  bool lstrip = false;      // swallow the white space before it
  bool rstrip = false;      // swallow the white space after it
  bool singleWord = false;  // only match it between word boundaries
  bool normalized = false;  // match it in the normalised text, not the raw text

  // Reads one entry of tokenizer.json's "added_tokens".
  static AddedToken fromJson(const nlohmann::json& entry);
};

class AddedVocabulary {
 public:
  AddedVocabulary() = default;
  // `normalizer` (may be null) spells the normalised tokens as they appear
  // after normalisation.
  AddedVocabulary(std::vector<AddedToken> tokens, const Normalizer* normalizer);

  // Cuts `text` at the tokens that are matched in raw text; the cut-out
  // tokens carry their ids.
  Fragments splitRaw(std::string_view text) const;
  // Cuts `fragment` (already normalised) at the tokens matched in normalised text.
  void splitNormalized(const Fragment& fragment, Fragments& out) const;

  std::optional<TokenId> tokenToId(std::string_view content) const;
  const AddedToken* tokenWithId(TokenId id) const;
  const std::vector<AddedToken>& tokens() const { return tokens_; }

 private:
  // A byte trie for leftmost-longest matching.
  struct Trie {
    struct Node {
      std::unordered_map<unsigned char, std::size_t> children;
      std::optional<std::size_t> token;  // index into tokens_
    };
    std::vector<Node> nodes{1};
    bool startsSomething[256] = {};
    void insert(std::string_view text, std::size_t token);
    bool empty() const { return nodes.size() == 1; }
  };

  void split(const Trie& trie, std::string_view text, std::size_t offset, Fragments& out) const;

  std::vector<AddedToken> tokens_;
  std::unordered_map<std::string, std::size_t> byContent_;
  std::unordered_map<TokenId, std::size_t> byId_;
  Trie raw_;
  Trie normalized_;
};

}  // namespace tokenizers
