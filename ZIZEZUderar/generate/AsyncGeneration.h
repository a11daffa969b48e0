// The streamed generation entry points. Each prefills the prompt in the
// caller's thread (building the token iterator), builds a handler and starts
// the generation loop, returning its event stream and task before any token
// is generated. Errors are thrown only while the iterator is being built
// (the KV-cache plan, the validator, the model's prompt preparation, a
// refused decoding mode); entry points never fall back from one decoding
// mode to another.
//
// Text generations stream Generation events cut at the configuration's
// effective stop strings and, for a model with a reasoning protocol, split
// into reasoning and answer (starting inside a block when the prompt opened
// one); they never include the stop token. Tool calls in the answer are read
// in the configuration's dialect (`json` when it names none) against the
// given tools, under the parameters' tool-call policy, and streamed as
// toolCall or rejectedToolCall events. Token generations stream the raw
// ids and include the stop token when asked. A run given a wired-memory
// ticket runs within the ticket's admission (see GenerationLoop.h).
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "ZIZEZUderar/generate/GenerationComponents.h"
#include "ZIZEZUderar/generate/GenerationLoop.h"
#include "ZIZEZUderar/generate/MTPDrafter.h"

namespace zizezuderar {

using TextGenerationRun = GenerationRun<Generation, std::monostate>;
using TokenGenerationRun = GenerationRun<TokenGeneration, std::monostate>;

/// Block diffusion for a block-diffusion model (which ignores `state`),
/// else plain decoding, over the given caches (new ones when absent).
TextGenerationRun generate(const LMInput& input, const GenerateParameters& parameters, const ModelContext& context,
                           std::optional<KVCacheArray> cache = std::nullopt,
                           std::optional<LMOutput::State> state = std::nullopt,
                           const GenerationComponents& components = {},
                           std::optional<nd::WiredMemoryTicket> wiredMemoryTicket = std::nullopt,
                           ToolList tools = std::nullopt);
/// Speculative decoding with a draft model proposing numDraftTokens a round.
TextGenerationRun generate(const LMInput& input, const GenerateParameters& parameters, const ModelContext& context,
                           std::shared_ptr<LanguageModel> draftModel, std::int64_t numDraftTokens,
                           const GenerationComponents& components = {},
                           std::optional<nd::WiredMemoryTicket> wiredMemoryTicket = std::nullopt,
                           ToolList tools = std::nullopt);
/// Multi-token prediction: the drafter proposes up to blockSize - 1 tokens
/// a round from the target's hidden states.
TextGenerationRun generate(const LMInput& input, const GenerateParameters& parameters, const ModelContext& context,
                           std::shared_ptr<MTPDrafterModel> mtpDrafter, std::int64_t blockSize,
                           std::optional<KVCacheArray> cache = std::nullopt,
                           const GenerationComponents& components = {},
                           std::optional<nd::WiredMemoryTicket> wiredMemoryTicket = std::nullopt,
                           ToolList tools = std::nullopt);
/// A text generation over an iterator the caller prepared.
TextGenerationRun generateTask(std::int64_t promptTokenCount, const ModelConfiguration& configuration,
                               std::shared_ptr<const Tokenizer> tokenizer,
                               std::unique_ptr<TokenIteratorProtocol> iterator,
                               std::optional<nd::WiredMemoryTicket> wiredMemoryTicket, bool reasoningPrimedInside,
                               ToolList tools = std::nullopt, ToolCallPolicy toolCallPolicy = {});
/// Raw token ids, decoded as the first entry point decodes.
TokenGenerationRun generateTokens(const LMInput& input, const GenerateParameters& parameters,
                                  const ModelContext& context, bool includeStopToken = false,
                                  const GenerationComponents& components = {},
                                  std::optional<nd::WiredMemoryTicket> wiredMemoryTicket = std::nullopt);
/// Raw token ids of multi-token prediction; the stop token is not included.
TokenGenerationRun generateTokens(const LMInput& input, const GenerateParameters& parameters,
                                  const ModelContext& context, std::shared_ptr<MTPDrafterModel> mtpDrafter,
                                  std::int64_t blockSize, std::optional<KVCacheArray> cache = std::nullopt,
                                  const GenerationComponents& components = {},
                                  std::optional<nd::WiredMemoryTicket> wiredMemoryTicket = std::nullopt);
/// Raw token ids over an iterator the caller prepared.
TokenGenerationRun generateTokenTask(std::int64_t promptTokenCount, const ModelConfiguration& configuration,
                                     std::shared_ptr<const Tokenizer> tokenizer,
                                     std::unique_ptr<TokenIteratorProtocol> iterator, bool includeStopToken,
                                     std::optional<nd::WiredMemoryTicket> wiredMemoryTicket = std::nullopt);

}  // namespace zizezuderar
