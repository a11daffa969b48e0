// The unigram model: the most probable segmentation of a fragment under the
// vocabulary's log-probabilities (Viterbi), with unknown stretches fused into one
// unknown token or spelled as bytes. Immutable; thread-safe.
#pragma once

#include "tokenizers/Model.h"
#include "tokenizers/models/Vocabulary.h"

namespace tokenizers::models {

class Unigram final : public Model {
 public:
  // `tokens` in id order with their scores. Throws TokenizerError when
  // `unknownId` is out of range.
  Unigram(std::vector<std::pair<std::string, double>> tokens, std::optional<TokenId> unknownId, bool byteFallback);
  static std::unique_ptr<Unigram> fromJson(const nlohmann::json& description);

  void tokenize(std::string_view fragment, std::vector<TokenId>& ids) const override;
  std::optional<TokenId> tokenToId(std::string_view token) const override { return vocabulary_.find(token); }
  std::optional<std::string> idToToken(TokenId id) const override { return vocabulary_.token(id); }
  std::size_t vocabularySize() const override { return vocabulary_.size(); }

 private:
  std::vector<std::string> segment(std::string_view text) const;

  Vocabulary vocabulary_;
  std::vector<double> scores_;
  std::optional<TokenId> unknownId_;
  bool byteFallback_;
  double minimumScore_ = 0;
  std::size_t longestToken_ = 0;
};

}  // namespace tokenizers::models
