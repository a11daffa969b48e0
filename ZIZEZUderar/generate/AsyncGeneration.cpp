#include "ZIZEZUderar/generate/AsyncGeneration.h"

#include "ZIZEZUderar/generate/BlockDiffusionTokenIterator.h"
#include "ZIZEZUderar/generate/MTPSpeculativeTokenIterator.h"
#include "ZIZEZUderar/generate/SpeculativeTokenIterator.h"

namespace zizezuderar {
namespace {

// Tool calls are read in the configuration's dialect, `json` when it names
// none.
std::unique_ptr<TokenLoopHandler<Generation>> textHandler(const ModelConfiguration& configuration,
                                                          std::shared_ptr<const Tokenizer> tokenizer, bool primed,
                                                          ToolList tools, ToolCallPolicy toolCallPolicy) {
  std::optional<TextToolTokenLoopHandler::Reasoning> reasoning;
  if (configuration.reasoningConfig) reasoning = TextToolTokenLoopHandler::Reasoning{*configuration.reasoningConfig, primed};
  return std::make_unique<TextToolTokenLoopHandler>(
      std::move(tokenizer), configuration.effectiveStopStrings(),
      configuration.toolCallFormat.value_or(ToolCallFormat::json), std::move(tools), toolCallPolicy,
      std::move(reasoning));
}

std::int64_t promptTokenCount(const LMInput& input) { return input.text.tokens.size(); }

// Block diffusion for a model that decodes by it (which ignores `state`),
// plain decoding otherwise.
std::unique_ptr<TokenIteratorProtocol> plainOrDiffusionIterator(const LMInput& input, const ModelContext& context,
                                                                std::optional<KVCacheArray> cache,
                                                                std::optional<LMOutput::State> state,
                                                                const GenerateParameters& parameters,
                                                                const GenerationComponents& components) {
  if (auto diffusion = std::dynamic_pointer_cast<BlockDiffusionLanguageModel>(context.model)) {
    return std::make_unique<BlockDiffusionTokenIterator>(input, std::move(diffusion), std::move(cache), parameters,
                                                         components);
  }
  return std::make_unique<TokenIterator>(input, context.model, std::move(cache), std::move(state), parameters,
                                         components);
}

}  // namespace

TextGenerationRun generate(const LMInput& input, const GenerateParameters& parameters, const ModelContext& context,
                           std::optional<KVCacheArray> cache, std::optional<LMOutput::State> state,
                           const GenerationComponents& components,
                           std::optional<nd::WiredMemoryTicket> wiredMemoryTicket, ToolList tools) {
  const bool primed = promptPrimesReasoning(input, context.configuration, *context.tokenizer);
  auto handler = textHandler(context.configuration, context.tokenizer, primed, std::move(tools),
                             parameters.toolCallPolicy);
  auto iterator = plainOrDiffusionIterator(input, context, std::move(cache), std::move(state), parameters, components);
  return generateLoopTask<Generation>(promptTokenCount(input), context.configuration, context.tokenizer,
                                      std::move(iterator), std::move(wiredMemoryTicket), false, std::move(handler));
}

TextGenerationRun generate(const LMInput& input, const GenerateParameters& parameters, const ModelContext& context,
                           std::shared_ptr<LanguageModel> draftModel, std::int64_t numDraftTokens,
                           const GenerationComponents& components,
                           std::optional<nd::WiredMemoryTicket> wiredMemoryTicket, ToolList tools) {
  const bool primed = promptPrimesReasoning(input, context.configuration, *context.tokenizer);
  auto handler = textHandler(context.configuration, context.tokenizer, primed, std::move(tools),
                             parameters.toolCallPolicy);
  auto iterator = std::make_unique<SpeculativeTokenIterator>(input, context.model, std::move(draftModel), std::nullopt,
                                                             std::nullopt, std::nullopt, parameters, numDraftTokens,
                                                             components);
  return generateLoopTask<Generation>(promptTokenCount(input), context.configuration, context.tokenizer,
                                      std::move(iterator), std::move(wiredMemoryTicket), false, std::move(handler));
}

TextGenerationRun generate(const LMInput& input, const GenerateParameters& parameters, const ModelContext& context,
                           std::shared_ptr<MTPDrafterModel> mtpDrafter, std::int64_t blockSize,
                           std::optional<KVCacheArray> cache, const GenerationComponents& components,
                           std::optional<nd::WiredMemoryTicket> wiredMemoryTicket, ToolList tools) {
  const bool primed = promptPrimesReasoning(input, context.configuration, *context.tokenizer);
  auto handler = textHandler(context.configuration, context.tokenizer, primed, std::move(tools),
                             parameters.toolCallPolicy);
  auto iterator = std::make_unique<MTPSpeculativeTokenIterator>(input, context.model, std::move(mtpDrafter),
                                                                std::move(cache), parameters, blockSize, components);
  return generateLoopTask<Generation>(promptTokenCount(input), context.configuration, context.tokenizer,
                                      std::move(iterator), std::move(wiredMemoryTicket), false, std::move(handler));
}

TextGenerationRun generateTask(std::int64_t promptTokenCount, const ModelConfiguration& configuration,
                               std::shared_ptr<const Tokenizer> tokenizer,
                               std::unique_ptr<TokenIteratorProtocol> iterator,
                               std::optional<nd::WiredMemoryTicket> wiredMemoryTicket, bool reasoningPrimedInside,
                               ToolList tools, ToolCallPolicy toolCallPolicy) {
  auto handler = textHandler(configuration, tokenizer, reasoningPrimedInside, std::move(tools), toolCallPolicy);
  return generateLoopTask<Generation>(promptTokenCount, configuration, std::move(tokenizer), std::move(iterator),
                                      std::move(wiredMemoryTicket), false, std::move(handler));
}

TokenGenerationRun generateTokens(const LMInput& input, const GenerateParameters& parameters,
                                  const ModelContext& context, bool includeStopToken,
                                  const GenerationComponents& components,
                                  std::optional<nd::WiredMemoryTicket> wiredMemoryTicket) {
  auto iterator = plainOrDiffusionIterator(input, context, std::nullopt, std::nullopt, parameters, components);
  return generateTokenTask(promptTokenCount(input), context.configuration, context.tokenizer, std::move(iterator),
                           includeStopToken, std::move(wiredMemoryTicket));
}

TokenGenerationRun generateTokens(const LMInput& input, const GenerateParameters& parameters,
                                  const ModelContext& context, std::shared_ptr<MTPDrafterModel> mtpDrafter,
                                  std::int64_t blockSize, std::optional<KVCacheArray> cache,
                                  const GenerationComponents& components,
                                  std::optional<nd::WiredMemoryTicket> wiredMemoryTicket) {
  auto iterator = std::make_unique<MTPSpeculativeTokenIterator>(input, context.model, std::move(mtpDrafter),
                                                                std::move(cache), parameters, blockSize, components);
  return generateTokenTask(promptTokenCount(input), context.configuration, context.tokenizer, std::move(iterator),
                           false, std::move(wiredMemoryTicket));
}

TokenGenerationRun generateTokenTask(std::int64_t promptTokenCount, const ModelConfiguration& configuration,
                                     std::shared_ptr<const Tokenizer> tokenizer,
                                     std::unique_ptr<TokenIteratorProtocol> iterator, bool includeStopToken,
                                     std::optional<nd::WiredMemoryTicket> wiredMemoryTicket) {
  return generateLoopTask<TokenGeneration>(promptTokenCount, configuration, std::move(tokenizer), std::move(iterator),
                                           std::move(wiredMemoryTicket), includeStopToken,
                                           std::make_unique<RawTokenLoopHandler>());
}

}  // namespace zizezuderar
