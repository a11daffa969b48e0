// A chat fixture for session tests: a tiny language model that answers by
// rule, a word tokenizer and an input processor with a chat template.
//
// ScriptedChatModel keeps every token it was fed in its one simple cache
// (one position per token), so trimming the cache forgets them. At each
// position it predicts the token of the longest rule whose pattern ends the
// history, the end token when none does. It records how many tokens each
// call was fed. Used by one generation at a time.
//
// The template renders each message as its role marker ("<s>", "<u>",
// "<a>", "<t>"), its content, its tool calls as
// "<tool_call>{json}</tool_call>", then "<e>", and ends the prompt with
// "<a>". The tokenizer's words are `chatVocabulary()`; "<e>" ends output.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ZIZEZUderar/factory/ModelContainer.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar::testing {

std::vector<std::string> chatVocabulary();

class ScriptedChatModel final : public LanguageModel {
 public:
  /// Patterns and answers are written as words of the vocabulary.
  using Rule = std::pair<std::vector<std::string>, std::string>;
  explicit ScriptedChatModel(const std::vector<Rule>& rules);

  using LanguageModel::operator();
  using LanguageModel::prepare;
  PrepareResult prepare(const LMInput& input, KVCacheArray& cache, const std::optional<LMOutput::State>& state,
                        const PrefillParameters& prefill) override;
  nd::Array operator()(const nd::Array& tokens, KVCacheArray* cache) override;
  KVCacheArray newCache(const GenerateParameters* parameters) override;

  /// How many tokens each model call was fed, prefill included.
  std::vector<std::int64_t> calls() const;

 private:
  TokenId predict(const std::vector<TokenId>& history) const;

  std::vector<std::pair<std::vector<TokenId>, TokenId>> rules_;
  mutable std::mutex callsLock_;
  std::vector<std::int64_t> calls_;
};

/// A container over the model with the word tokenizer and the template.
std::shared_ptr<ModelContainer> scriptedChatContainer(std::shared_ptr<ScriptedChatModel> model);

}  // namespace zizezuderar::testing
