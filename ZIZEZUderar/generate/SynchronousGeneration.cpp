#include "ZIZEZUderar/generate/SynchronousGeneration.h"

#include <algorithm>
#include <chrono>

#include "array/Ops.h"

namespace zizezuderar {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TokenCallback perToken(const TokenListCallback& didGenerate, std::vector<TokenId>& kept) {
  return [&didGenerate, &kept](TokenId token) {
    kept.push_back(token);
    return didGenerate(kept);
  };
}

GenerateResult resultOf(const LMInput& input, const Tokenizer& tokenizer, SynchronousGenerationLoopResult loop) {
  std::string output = tokenizer.decode(loop.generatedTokenIds);
  return GenerateResult{input.text, std::move(loop.generatedTokenIds), std::move(output),
                        loop.promptTime + loop.promptPrefillTime, loop.generateTime};
}

GenerateCompletionInfo infoOf(const LMInput& input, const SynchronousGenerationLoopResult& loop) {
  GenerateCompletionInfo info;
  info.promptTokenCount = input.text.tokens.size();
  info.generationTokenCount = static_cast<std::int64_t>(loop.generatedTokenIds.size());
  info.evictedTokenCount = loop.evictedTokenCount;
  info.reasoningTokenCount = loop.reasoningTokenCount;
  if (loop.reasoningTokenCount) info.answerTokenCount = info.generationTokenCount - *loop.reasoningTokenCount;
  info.promptTime = loop.promptTime + loop.promptPrefillTime;
  info.generateTime = loop.generateTime;
  info.stopReason = loop.stopReason;
  return info;
}

TokenIterator iteratorFor(const LMInput& input, const GenerateParameters& parameters, const ModelContext& context) {
  return TokenIterator(input, context.model, std::nullopt, std::nullopt, parameters);
}

}  // namespace

std::vector<TokenId> GenerateResult::promptTokenIds() const {
  const std::vector<std::int64_t> ids = inputText.tokens.astype(nd::Dtype::int64).toVector<std::int64_t>();
  return std::vector<TokenId>(ids.begin(), ids.end());
}

double GenerateResult::promptTokensPerSecond() const {
  return static_cast<double>(promptTokenCount()) / promptTime;
}

double GenerateResult::tokensPerSecond() const { return static_cast<double>(generationTokenCount()) / generateTime; }

std::string GenerateResult::summary() const {
  return "Prompt:     " + std::to_string(promptTokenCount()) + " tokens, " + formatRate(promptTokensPerSecond()) +
         " tokens/s, " + formatRate(promptTime) + "s\nGeneration: " + std::to_string(generationTokenCount()) +
         " tokens, " + formatRate(tokensPerSecond()) + " tokens/s, " + formatRate(generateTime) + "s";
}

SynchronousGenerationLoopResult runSynchronousGenerationLoop(const ModelConfiguration& configuration,
                                                             const Tokenizer& tokenizer,
                                                             TokenIteratorProtocol& iterator,
                                                             const TokenCallback& didGenerate) {
  auto start = Clock::now();
  const std::set<TokenId> stopIds = buildStopTokenIds(configuration, tokenizer);
  const std::optional<TokenId> unknownId = tokenizer.unknownTokenId();
  const bool countsReasoning = iterator.reasoningTokenCount().has_value();

  SynchronousGenerationLoopResult result;
  std::optional<GenerateStopReason> stopReason;
  bool first = true;
  while (!stopReason) {
    if (iterator.maxTokens() && iterator.tokenCount() >= *iterator.maxTokens()) break;
    const std::optional<TokenId> token = iterator.next();
    if (!token) break;
    if (first) {
      result.promptTime = secondsSince(start);
      start = Clock::now();
      first = false;
    }
    if ((unknownId && *token == *unknownId) || stopIds.contains(*token)) {
      stopReason = GenerateStopReason::stop;
      break;
    }
    result.generatedTokenIds.push_back(*token);
    if (countsReasoning) iterator.recordEmittedToken(*token);
    if (didGenerate(*token) == GenerateDisposition::stop) stopReason = GenerateStopReason::cancelled;
  }
  if (!stopReason) {
    const bool reachedMaximum = iterator.maxTokens() && iterator.tokenCount() >= *iterator.maxTokens();
    stopReason = reachedMaximum ? GenerateStopReason::length : GenerateStopReason::cancelled;
  }
  result.stopReason = *stopReason;
  result.generateTime = secondsSince(start);
  if (auto* finalizing = dynamic_cast<GenerationFinalizingTokenIterator*>(&iterator)) finalizing->finalizeGeneration();
  if (auto reasoning = iterator.reasoningTokenCount()) {
    result.reasoningTokenCount =
        std::clamp<std::int64_t>(*reasoning, 0, static_cast<std::int64_t>(result.generatedTokenIds.size()));
  }
  result.promptPrefillTime = iterator.promptPrefillTime();
  result.evictedTokenCount = iterator.evictedTokenCount();
  return result;
}

GenerateResult generate(const LMInput& input, const GenerateParameters& parameters, const ModelContext& context,
                        const TokenListCallback& didGenerate) {
  TokenIterator iterator = iteratorFor(input, parameters, context);
  return generate(input, context, iterator, didGenerate);
}

GenerateResult generate(const LMInput& input, const ModelContext& context, TokenIteratorProtocol& iterator,
                        const TokenListCallback& didGenerate) {
  std::vector<TokenId> kept;
  auto loop = runSynchronousGenerationLoop(context.configuration, *context.tokenizer, iterator,
                                           perToken(didGenerate, kept));
  return resultOf(input, *context.tokenizer, std::move(loop));
}

GenerateCompletionInfo generate(const LMInput& input, const GenerateParameters& parameters,
                                const ModelContext& context, const TokenCallback& didGenerate) {
  TokenIterator iterator = iteratorFor(input, parameters, context);
  return generate(input, context, iterator, didGenerate);
}

GenerateCompletionInfo generate(const LMInput& input, const ModelContext& context, TokenIteratorProtocol& iterator,
                                const TokenCallback& didGenerate) {
  return infoOf(input, runSynchronousGenerationLoop(context.configuration, *context.tokenizer, iterator, didGenerate));
}

GenerateResult generate(const std::vector<TokenId>& promptTokens, const GenerateParameters& parameters,
                        std::shared_ptr<LanguageModel> model, std::shared_ptr<const Tokenizer> tokenizer,
                        const std::set<std::string>& extraEOSTokens, const TokenListCallback& didGenerate) {
  const std::vector<std::int64_t> ids(promptTokens.begin(), promptTokens.end());
  const LMInput input(nd::fromVector(ids, {static_cast<std::int64_t>(ids.size())}), std::nullopt);
  model->train(false);
  ModelConfiguration configuration;
  configuration.extraEOSTokens = extraEOSTokens;
  ModelContext context{std::move(configuration), std::move(model), std::move(tokenizer)};
  return generate(input, parameters, context, didGenerate);
}

}  // namespace zizezuderar
