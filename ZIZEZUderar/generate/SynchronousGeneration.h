// Synchronous generation: a token iterator run to the end on the calling
// thread, with a callback after every token that may stop it. No event
// stream and no text parsing: the caller gets the decoded text with timings
// (GenerateResult) or the run's counts and timings (GenerateCompletionInfo).
//
// The loop stops on the model's stop ids and the tokenizer's unknown token
// (reason stop; that token is neither kept nor shown to the callback), on the
// callback's `stop` (reason cancelled; the token it saw is kept), or when the
// iterator runs out (length at its maximum, else cancelled). Only building
// the iterator throws; nothing is thrown once generation has started.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZIZEZUderar/generate/GenerationEvents.h"
#include "ZIZEZUderar/generate/ModelContext.h"
#include "ZIZEZUderar/generate/TokenIterator.h"

namespace zizezuderar {

struct GenerateResult {
  LMInput::Text inputText;
  /// The generated ids, stop token excluded.
  std::vector<TokenId> tokenIds;
  std::string output;
  /// Prefill plus the wait for the first token, in seconds.
  double promptTime = 0;
  /// From the first token to the end, in seconds.
  double generateTime = 0;

  std::vector<TokenId> promptTokenIds() const;
  std::int64_t promptTokenCount() const { return inputText.tokens.size(); }
  std::int64_t generationTokenCount() const { return static_cast<std::int64_t>(tokenIds.size()); }
  /// Plain quotients: a zero time gives infinity or not-a-number.
  double promptTokensPerSecond() const;
  double tokensPerSecond() const;
  /// "Prompt:     …" and "Generation: …" lines, numbers in the C locale.
  std::string summary() const;
};

struct SynchronousGenerationLoopResult {
  std::vector<TokenId> generatedTokenIds;
  double promptTime = 0;
  double generateTime = 0;
  double promptPrefillTime = 0;
  GenerateStopReason stopReason = GenerateStopReason::stop;
  std::int64_t evictedTokenCount = 0;
  std::optional<std::int64_t> reasoningTokenCount;
};

/// Asked after each kept token with the new token's id.
using TokenCallback = std::function<GenerateDisposition(TokenId)>;
/// Asked after each kept token with every id kept so far.
using TokenListCallback = std::function<GenerateDisposition(const std::vector<TokenId>&)>;

/// The shared loop; finalizes the iterator when it is a
/// GenerationFinalizingTokenIterator.
SynchronousGenerationLoopResult runSynchronousGenerationLoop(const ModelConfiguration& configuration,
                                                             const Tokenizer& tokenizer,
                                                             TokenIteratorProtocol& iterator,
                                                             const TokenCallback& didGenerate);

/// Builds a TokenIterator over new caches with default components.
GenerateResult generate(const LMInput& input, const GenerateParameters& parameters, const ModelContext& context,
                        const TokenListCallback& didGenerate);
GenerateResult generate(const LMInput& input, const ModelContext& context, TokenIteratorProtocol& iterator,
                        const TokenListCallback& didGenerate);
GenerateCompletionInfo generate(const LMInput& input, const GenerateParameters& parameters,
                                const ModelContext& context, const TokenCallback& didGenerate);
GenerateCompletionInfo generate(const LMInput& input, const ModelContext& context, TokenIteratorProtocol& iterator,
                                const TokenCallback& didGenerate);
/// For callers without a loaded context: the prompt as a token list, and the
/// extra end-of-sequence tokens as the only configuration.
GenerateResult generate(const std::vector<TokenId>& promptTokens, const GenerateParameters& parameters,
                        std::shared_ptr<LanguageModel> model, std::shared_ptr<const Tokenizer> tokenizer,
                        const std::set<std::string>& extraEOSTokens, const TokenListCallback& didGenerate);

}  // namespace zizezuderar
