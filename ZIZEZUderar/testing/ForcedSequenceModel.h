// ForcedSequenceModel: a language model whose logits force a scripted token
// sequence, for tests of the generation engine's loops, stop conditions and
// decoding modes.
//
// Position p of the whole sequence (prompt then generated tokens) predicts
// script[p + 1 - promptLength]: the last prompt position predicts script[0],
// and so on; past the script's end every position predicts `filler`. The
// forced token gets logit 10, every other token 0 (the runner-up, when set,
// gets 5). Positions are read from the model's one simple cache, so trimming
// and rewinding the cache replays the script. The model records each call's
// fed token count. With `emitsDrafterState`, a stateful call asked to emit
// drafter state ("mtp.emitDrafterState" true) puts each fed position's
// hidden state, its absolute position, under "mtp.lastHiddenStates"
// ([1, count, 1]). Used by one generation at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar::testing {

class ForcedSequenceModel final : public LanguageModel {
 public:
  ForcedSequenceModel(std::int64_t vocabularySize, std::int64_t promptLength, std::vector<TokenId> script,
                      TokenId filler = 0);

  using LanguageModel::operator();
  using LanguageModel::prepare;

  /// Feeds the whole prompt at once, or all but its last token when
  /// `leaveLastPromptToken` is set.
  PrepareResult prepare(const LMInput& input, KVCacheArray& cache, const std::optional<LMOutput::State>& state,
                        const PrefillParameters& prefill) override;
  nd::Array operator()(const nd::Array& tokens, KVCacheArray* cache) override;
  LMOutput operator()(const LMInput::Text& text, KVCacheArray* cache,
                      const std::optional<LMOutput::State>& state) override;
  KVCacheArray newCache(const GenerateParameters* parameters) override;
  /// `reportedCapabilities` when set, else the default.
  LMModelCapabilities capabilities() const override {
    return reportedCapabilities ? *reportedCapabilities : LanguageModel::capabilities();
  }

  /// The logits the model gives at absolute positions [first, first + count).
  nd::Array logitsAt(std::int64_t first, std::int64_t count) const;

  bool leaveLastPromptToken = false;
  bool emitsDrafterState = false;
  std::optional<LMModelCapabilities> reportedCapabilities;
  /// When set, this token is second best at every position.
  std::optional<TokenId> runnerUp;
  /// How many tokens each model call (prefill included) was fed.
  std::vector<std::int64_t> calls;

 private:
  std::int64_t vocabularySize_;
  std::int64_t promptLength_;
  std::vector<TokenId> script_;
  TokenId filler_;
};

}  // namespace zizezuderar::testing
