// The byte-pair-encoding model: a fragment starts as its characters (or their
// bytes, or the unknown token) and adjacent symbols merge in the order of the
// merge list until no listed pair remains. Merging runs a priority queue over
// candidate pairs, and finished fragments are kept in a bounded word cache, so
// long fragments and 150k-entry vocabularies stay fast.
//
// Immutable once built apart from the cache, which is locked internally; safe
// from any number of threads.
#pragma once

#include "tokenizers/Model.h"
#include "tokenizers/models/MergeTable.h"
#include "tokenizers/models/Vocabulary.h"

#include <cstdint>
#include <shared_mutex>
#include <unordered_map>

namespace tokenizers::models {

struct BpeOptions {
  std::optional<std::string> unknownToken;
  std::string continuingSubwordPrefix;
  std::string endOfWordSuffix;
  bool fuseUnknown = false;
  bool byteFallback = false;
  bool ignoreMerges = false;
};

class Bpe final : public Model {
 public:
  // `merges` are pairs of vocabulary entries, highest priority first. Throws
  // TokenizerError when a merge names a token the vocabulary lacks.
  Bpe(Vocabulary vocabulary, const std::vector<std::pair<std::string_view, std::string_view>>& merges,
      BpeOptions options);

  // Reads a tokenizer.json "model" object of type BPE (merges as "a b" texts
  // or as pairs).
  static std::unique_ptr<Bpe> fromJson(const nlohmann::json& description);

  void tokenize(std::string_view fragment, std::vector<TokenId>& ids) const override;
  std::optional<TokenId> tokenToId(std::string_view token) const override { return vocabulary_.find(token); }
  std::optional<std::string> idToToken(TokenId id) const override { return vocabulary_.token(id); }
  std::size_t vocabularySize() const override { return vocabulary_.size(); }

 private:
  using Merge = MergeTable::Merge;
  struct Symbol {
    TokenId id;
    std::int32_t previous;
    std::int32_t next;
    std::uint32_t length;
  };

  std::vector<Symbol> initialSymbols(std::string_view fragment) const;
  void mergeAll(std::vector<Symbol>& symbols) const;
  const Merge* findMerge(TokenId left, TokenId right) const;

  Vocabulary vocabulary_;
  MergeTable merges_;
  BpeOptions options_;
  std::optional<TokenId> unknownId_;

  mutable std::shared_mutex cacheMutex_;
  mutable std::unordered_map<std::string, std::vector<TokenId>, StringHash, std::equal_to<>> cache_;
};

}  // namespace tokenizers::models
