#include "ZIZEZUderar/session/ChatTurn.h"

#include <algorithm>
#include <limits>

#include "ZIZEZUderar/TaskCancellation.h"
#include "ZIZEZUderar/cacheplan/KVCacheStatus.h"
#include "ZIZEZUderar/generate/BlockDiffusionTokenIterator.h"
#include "ZIZEZUderar/generate/GenerationLoop.h"
#include "ZIZEZUderar/generate/ReasoningConfig.h"
#include "ZIZEZUderar/generate/SpeculativeTokenIterator.h"
#include "ZIZEZUderar/generate/TokenIterator.h"
#include "ZIZEZUderar/loading/ComponentPreparation.h"
#include "ZIZEZUderar/model/GenerateError.h"
#include "ZIZEZUderar/session/ChatSession.h"
#include "ZIZEZUderar/session/ChatSessionError.h"
#include "ZIZEZUderar/session/PromptCacheReuse.h"
#include "array/Ops.h"

namespace zizezuderar::chat {
namespace {

using DecisionKind = PromptCacheReuseDecision::Kind;

std::shared_ptr<KVCacheStorage> freshStorage(LanguageModel& model, const GenerateParameters& parameters,
                                             const KVCachePlan& plan) {
  return std::make_shared<KVCacheStorage>(model.newCache(&parameters), plan, std::nullopt);
}

bool sameLayerKinds(const std::vector<KVCacheLayerStatus>& a, const std::vector<KVCacheLayerStatus>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const KVCacheLayerStatus& x, const KVCacheLayerStatus& y) { return x.kind == y.kind; });
}

/// The cache the turn works on: the session's realized cache when it still
/// fits the parameters, a rebuilt one over its transcript otherwise, or a
/// fresh one over the history a session started with.
RealizedCache realize(const Cache& cache, const GenerateParameters& parameters, LanguageModel& model) {
  const KVCachePlan plan = parameters.kvCachePlan();
  const auto fresh = [&](std::vector<Message> messages) {
    RealizedCache realized;
    realized.main = freshStorage(model, parameters, plan);
    realized.conversation.emplace();
    realized.conversation->messages = std::move(messages);
    return realized;
  };
  if (const auto* history = std::get_if<Cache::History>(&cache.value)) return fresh(history->messages);
  const RealizedCache* existing = cache.realized();
  if (!existing) return fresh({});
  RealizedCache realized = *existing;
  if (!realized.conversation) {
    realized.requirePlan(plan);
    return realized;
  }
  const auto current = kvCacheLayerStatuses(realized.main->cache(), realized.main->plan().configuration());
  const auto wanted = model.cacheStatus(&parameters).layers();
  if (realized.main->plan() == plan && sameLayerKinds(current, wanted)) {
    realized.requirePlan(plan);
    return realized;
  }
  realized.main = freshStorage(model, parameters, plan);
  realized.draft.reset();
  realized.state.reset();
  realized.conversation->cachedTokens.clear();
  realized.conversation->uncommittedTokens.clear();
  return realized;
}

std::vector<TokenId> tokenList(const LMInput& input) {
  return input.text.tokens.astype(nd::Dtype::int64).toVector<std::int64_t>();
}

LMInput textFrom(const std::vector<TokenId>& tokens, std::int64_t first) {
  std::vector<std::int64_t> rest(tokens.begin() + first, tokens.end());
  const auto count = static_cast<std::int64_t>(rest.size());
  return LMInput(LMInput::Text(nd::fromVector(rest, {count})));
}

std::int64_t smallestTrimCount(const RealizedCache& cache) {
  std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
  bool any = false;
  for (const auto* storage : {cache.main.get(), cache.draft.get()}) {
    if (!storage) continue;
    for (const auto& layer : storage->cache()) {
      smallest = std::min(smallest, layer->maxTrimCount());
      any = true;
    }
  }
  return any ? smallest : 0;
}

/// The facts of one round that the reuse decision reads.
struct RoundFacts {
  bool carriesNewMedia = false;
  bool continuesAfterToolResults = false;
  bool primesReasoning = false;
  bool speculative = false;
};

struct AppliedReuse {
  LMInput modelInput;
  std::int64_t cachedCount = 0;
  std::optional<std::string> reasoningStartDelimiter;
};

/// Decides how much of the cache serves the prepared prompt and applies it:
/// trims or rebuilds the storages and cuts the input to what is left to feed.
AppliedReuse applyPromptCache(RealizedCache& working, const LMInput& prepared, const RoundFacts& facts,
                              const ModelConfiguration& configuration, LanguageModel& model,
                              const GenerateParameters& parameters) {
  AppliedReuse applied{prepared, 0, std::nullopt};
  if (working.conversation) {
    Conversation& conversation = *working.conversation;
    const std::vector<TokenId> promptTokens = tokenList(prepared);
    if (facts.primesReasoning && configuration.reasoningConfig) {
      applied.reasoningStartDelimiter = configuration.reasoningConfig->startDelimiter;
    }
    PromptCacheTurn turn;
    turn.promptTokens = promptTokens;
    turn.carriesNewMedia = facts.carriesNewMedia;
    turn.carriesPreparedMedia = prepared.image || prepared.video || prepared.audio;
    turn.carriesAttentionMask = prepared.text.mask.has_value();
    turn.carriesModelState = working.state.has_value();
    turn.isToolResultContinuation = facts.continuesAfterToolResults;
    turn.previousGenerationUncommittedTokens = conversation.uncommittedTokens;
    turn.usesSpeculativeDecoding = facts.speculative;
    PromptCacheState state;
    state.cachedTokens = conversation.cachedTokens;
    state.processedTokenCount = working.main->processedTokenCount();
    state.isSynchronized = state.processedTokenCount == static_cast<std::int64_t>(state.cachedTokens.size());
    state.maxTrimCount = smallestTrimCount(working);
    if (working.draft) {
      state.draftState = working.draft->processedTokenCount() == static_cast<std::int64_t>(state.cachedTokens.size())
                             ? DraftCacheState::inStep
                             : DraftCacheState::outOfStep;
    } else {
      state.draftState = facts.speculative ? DraftCacheState::absent : DraftCacheState::outOfStep;
    }
    const PromptCacheReusePolicy policy{PromptCacheReusePolicy::standardRules()};
    PromptCacheReuseDecision decision = policy.decide(turn, state);
    // A draft model without a cache of its own must read the whole prompt:
    // both caches start again together.
    if (facts.speculative && !working.draft && decision.kind != DecisionKind::keep) {
      decision = PromptCacheReuseDecision::rebuild();
    }
    const auto rewound = [&](std::int64_t keep, std::int64_t trim, bool withDraft) {
      for (KVCacheStorage* storage : {working.main.get(), withDraft ? working.draft.get() : nullptr}) {
        if (!storage) continue;
        if (storage->trim(trim) != trim || storage->processedTokenCount() != keep) return false;
      }
      if (!conversation.transcriptBuiltCache) {
        working.main = working.main->copy();
        if (working.draft && withDraft) working.draft = working.draft->copy();
      }
      return true;
    };
    switch (decision.kind) {
      case DecisionKind::extendDroppingDraft:
        working.draft.reset();
        [[fallthrough]];
      case DecisionKind::extend:
        applied.modelInput = textFrom(promptTokens, decision.cachedCount);
        applied.cachedCount = decision.cachedCount;
        break;
      case DecisionKind::rewindDroppingDraft:
      case DecisionKind::rewind: {
        const bool withDraft = decision.kind == DecisionKind::rewind;
        if (rewound(decision.keepCount, decision.trimCount, withDraft)) {
          if (!withDraft) working.draft.reset();
          applied.modelInput = textFrom(promptTokens, decision.keepCount);
          applied.cachedCount = decision.keepCount;
        } else {
          decision = PromptCacheReuseDecision::rebuild();
        }
        break;
      }
      case DecisionKind::keep:
        break;
      case DecisionKind::appendMedia:
        // No model here cuts its prepared media at a token position.
        decision = PromptCacheReuseDecision::rebuild();
        break;
      case DecisionKind::rebuild:
        break;
    }
    if (decision.kind == DecisionKind::rebuild) {
      working.main = freshStorage(model, parameters, working.main->plan());
      working.draft.reset();
      working.state.reset();
      applied.modelInput = prepared;
      applied.cachedCount = 0;
    }
    conversation.cachedTokens = promptTokens;
    conversation.uncommittedTokens.clear();
  }
  if (applied.modelInput.text.tokens.size() == 0) throw ChatSessionError::emptyPreparedInput();
  return applied;
}

/// Every image, video and audio of the chat, in message order.
UserInput chatInput(const std::vector<Message>& chat, const TurnSnapshot& snapshot) {
  std::vector<UserInputImage> images;
  std::vector<UserInputVideo> videos;
  std::vector<UserInputAudio> audios;
  for (const Message& message : chat) {
    images.insert(images.end(), message.images.begin(), message.images.end());
    videos.insert(videos.end(), message.videos.begin(), message.videos.end());
    audios.insert(audios.end(), message.audios.begin(), message.audios.end());
  }
  UserInput input(render(chat), std::move(images), std::move(videos), std::move(audios), snapshot.processing);
  input.tools = snapshot.tools;
  input.additionalContext = snapshot.additionalContext;
  return input;
}

std::string joinedInstructions(const std::vector<SteeringControl::Request>& requests) {
  std::string text;
  for (const auto& request : requests) {
    if (!text.empty()) text += "\n\n";
    text += request.text;
  }
  return text;
}

class Turn {
 public:
  Turn(TurnSnapshot snapshot, const std::shared_ptr<SteeringControl>& control, const TurnOutput& output,
       const std::atomic<bool>& cancelled)
      : s_(std::move(snapshot)), control_(control), output_(output), cancelled_(cancelled) {}

  void run(Cache& cache, const std::shared_ptr<SessionSteering>& steering);

 private:
  void checkCancelled() const {
    if (cancelled_.load()) throw TaskCancelledError();
  }
  void store(Cache& cache) { cache.value = working_; }
  /// Tells the consumer that these instructions were not applied; a
  /// consumer that has gone does not cancel anything here.
  void reportSteeringFailure(const std::vector<SteeringControl::Request>& requests, SteeringError::Kind reason);

  using Requests = std::vector<SteeringControl::Request>;
  struct NextRound {
    std::vector<Message> messages;  // none ends the turn
    Requests applied;               // the instructions the messages carry
  };
  NextRound round(Cache& cache, std::vector<Message> newMessages, const Requests& applied);
  GenerationRun<Generation, RecordedGenerationResult> startStep(const LMInput& modelInput, std::int64_t cachedCount,
                                                                bool primesReasoning, bool carriesMedia);

  TurnSnapshot s_;
  std::shared_ptr<SteeringControl> control_;
  const TurnOutput& output_;
  const std::atomic<bool>& cancelled_;
  ModelContext context_;
  std::vector<Message> systemPrefix_;
  RealizedCache working_;
  std::int64_t toolRounds_ = 0;
};

void Turn::run(Cache& cache, const std::shared_ptr<SessionSteering>& steering) {
  steering->start(control_);
  context_ = s_.model->perform([](const ModelContext& context) { return context; });
  if (s_.instructions) systemPrefix_.push_back(Message::system(*s_.instructions));
  working_ = realize(cache, s_.parameters, *context_.model);
  std::vector<Message> messages = std::move(s_.messages);
  reportSteeringFailure(control_->setSteerable(working_.conversation.has_value()), SteeringError::Kind::notSteerable);
  NextRound next{std::move(messages), {}};
  while (!next.messages.empty()) next = round(cache, std::move(next.messages), next.applied);
  reportSteeringFailure(control_->closeAndTake(), SteeringError::Kind::responseEnded);
  store(cache);
  output_.finish();
}

void Turn::reportSteeringFailure(const Requests& requests, SteeringError::Kind reason) {
  if (requests.empty()) return;
  SteeringFailure failure{{}, {}, reason};
  for (const auto& request : requests) {
    failure.ids.push_back(request.id);
    failure.instructions.push_back(request.text);
  }
  output_.emit(Generation::steering(SteeringEvent::failed(std::move(failure))));
}

GenerationRun<Generation, RecordedGenerationResult> Turn::startStep(const LMInput& modelInput,
                                                                    std::int64_t cachedCount, bool primesReasoning,
                                                                    bool carriesMedia) {
  std::unique_ptr<TokenIteratorProtocol> iterator;
  working_.main->plan().validated(*working_.main);
  if (auto diffusion = std::dynamic_pointer_cast<BlockDiffusionLanguageModel>(context_.model)) {
    // Block diffusion drafts nothing token by token: a speculative setup
    // cannot serve such a model at all.
    if (s_.speculativeDecoding) throw GenerateError::unsupportedSpeculativeDecoding(context_.model->typeName());
    working_.draft.reset();
    iterator = std::make_unique<BlockDiffusionTokenIterator>(modelInput, std::move(diffusion), working_.main,
                                                             s_.parameters, s_.components);
  } else if (s_.speculativeDecoding && !carriesMedia) {
    auto draftContainer = s_.loadedDraftModel->update([&](std::shared_ptr<ModelContainer>& slot) {
      if (!slot) slot = s_.speculativeDecoding->loadDraftModel();
      return slot;
    });
    auto draftModel = draftContainer->perform([](const ModelContext& context) { return context.model; });
    if (!working_.draft) working_.draft = freshStorage(*draftModel, s_.parameters, working_.main->plan());
    iterator = std::make_unique<SpeculativeTokenIterator>(modelInput, context_.model, draftModel, working_.main,
                                                          working_.draft, working_.state, s_.parameters,
                                                          s_.speculativeDecoding->numDraftTokens(), s_.components);
  } else {
    // Plain decoding; the draft cache falls out of step and is dropped.
    working_.draft.reset();
    iterator = std::make_unique<TokenIterator>(modelInput, context_.model, working_.main, working_.state,
                                               s_.parameters, s_.components);
  }
  working_.state = iterator->state();
  std::optional<TextToolTokenLoopHandler::Reasoning> reasoning;
  if (context_.configuration.reasoningConfig) {
    reasoning = TextToolTokenLoopHandler::Reasoning{*context_.configuration.reasoningConfig, primesReasoning};
  }
  auto handler = std::make_unique<TextToolTokenLoopHandler>(
      context_.tokenizer, context_.configuration.effectiveStopStrings(),
      context_.configuration.toolCallFormat.value_or(ToolCallFormat::json), s_.tools, s_.parameters.toolCallPolicy,
      std::move(reasoning));
  handler->cachedPromptTokenCount = cachedCount;
  return generateTaskRecordingTokens(modelInput.text.tokens.size(), context_.configuration, context_.tokenizer,
                                     std::move(iterator), control_->flags(), std::move(handler));
}

Turn::NextRound Turn::round(Cache& cache, std::vector<Message> newMessages, const Requests& applied) {
  const bool beganWithoutConversation = !working_.conversation;
  const std::size_t transcriptLengthBefore = working_.conversation ? working_.conversation->messages.size() : 0;
  std::vector<Message> toolResultPrefix;
  for (const Message& message : newMessages) {
    if (message.role != Role::tool) break;
    toolResultPrefix.push_back(message);
  }
  const auto hasToolMessage = [](const std::vector<Message>& list) {
    return std::any_of(list.begin(), list.end(), [](const Message& message) { return message.role == Role::tool; });
  };
  RoundFacts facts;
  facts.continuesAfterToolResults = working_.conversation && hasToolMessage(newMessages) &&
                                    !working_.conversation->messages.empty() &&
                                    !working_.conversation->messages.back().toolCalls().empty();
  facts.carriesNewMedia = std::any_of(newMessages.begin(), newMessages.end(),
                                      [](const Message& message) { return message.carriesMedia(); });
  facts.speculative = s_.speculativeDecoding.has_value();
  std::vector<Message> chat = systemPrefix_;
  if (working_.conversation) {
    auto& transcript = working_.conversation->messages;
    transcript.insert(transcript.end(), newMessages.begin(), newMessages.end());
    chat.insert(chat.end(), transcript.begin(), transcript.end());
  } else {
    chat.insert(chat.end(), newMessages.begin(), newMessages.end());
  }
  bool committed = false;
  bool continuing = false;
  std::vector<Message> toolResults;
  // Puts the round's outcome into the session: tool results stay in the
  // transcript; a round that failed before its reply was recorded is taken
  // out again.
  const auto writeBack = [&] {
    if (committed || beganWithoutConversation) {
      if (committed && !continuing && working_.conversation) {
        auto& transcript = working_.conversation->messages;
        transcript.insert(transcript.end(), toolResults.begin(), toolResults.end());
      }
    } else {
      auto& conversation = *working_.conversation;
      conversation.messages.resize(transcriptLengthBefore);
      conversation.messages.insert(conversation.messages.end(), toolResultPrefix.begin(), toolResultPrefix.end());
      conversation.cachedTokens.clear();
      conversation.uncommittedTokens.clear();
    }
    store(cache);
  };
  try {
    checkCancelled();
    const LMInput prepared = context_.processor->prepare(chatInput(chat, s_));
    loadOnDemandComponents(pendingOnDemandComponents(*context_.model, neededComponents(prepared)));
    facts.primesReasoning = promptPrimesReasoning(prepared, context_.configuration, *context_.tokenizer);
    const AppliedReuse reuse =
        applyPromptCache(working_, prepared, facts, context_.configuration, *context_.model, s_.parameters);
    auto step = startStep(reuse.modelInput, reuse.cachedCount, facts.primesReasoning,
                          prepared.image || prepared.video || prepared.audio);

    AssistantGeneration reply;
    reply.prefilledReasoningStartDelimiter = reuse.reasoningStartDelimiter;
    std::vector<ToolCall> pendingCalls;
    if (!applied.empty()) {
      std::vector<platform::ids::Uuid> ids;
      for (const auto& request : applied) ids.push_back(request.id);
      output_.emit(Generation::steering(SteeringEvent::applied(std::move(ids))));
    }
    while (auto event = step.stream->next()) {
      reply.consume(*event);
      if (event->toolCall() && s_.toolDispatch) {
        pendingCalls.push_back(*event->toolCall());
        continue;
      }
      if (output_.emit(*event) == false) {
        reply.wasTerminatedByConsumer = true;
        step.task.cancel();
        break;
      }
    }
    if (cancelled_.load()) {
      reply.wasTerminatedByConsumer = true;
      step.task.cancel();
    }
    RecordedGenerationResult result = step.task.value();
    working_.state = result.state;
    if (working_.conversation) {
      const bool recorded =
          working_.conversation->record(reply, result.generatedTokens, working_.main->processedTokenCount());
      if (!recorded) {
        auto& transcript = working_.conversation->messages;
        transcript.resize(transcriptLengthBefore);
        transcript.insert(transcript.end(), toolResultPrefix.begin(), toolResultPrefix.end());
      }
    }
    store(cache);
    committed = true;

    if (!reply.rejectedToolCalls.empty() && (s_.failOnRejectedToolCall || s_.toolDispatch)) {
      throw RejectedToolCallError(reply.rejectedToolCalls.front());
    }
    NextRound following;
    std::vector<Message>& next = following.messages;
    if (s_.toolDispatch && !pendingCalls.empty() && !cancelled_.load()) {
      if (toolRounds_ >= s_.maxToolCallRounds) throw ToolCallRoundLimitError(s_.maxToolCallRounds);
      ++toolRounds_;
      if (!working_.conversation) next.push_back(Message::assistant("", pendingCalls));
      for (const ToolCall& call : pendingCalls) {
        checkCancelled();
        Message result = Message::toolResult(s_.toolDispatch(call), call.id, call.function.name);
        next.push_back(result);
        toolResults.push_back(std::move(result));
      }
    }
    checkCancelled();
    // Instructions wait while tool results go back; otherwise they are
    // applied as one user message, or reported when they cannot be.
    if (!hasToolMessage(next)) {
      Requests requests = control_->take(next.empty());
      if (requests.empty()) {
        // Nothing was queued.
      } else if (!working_.conversation) {
        reportSteeringFailure(requests, SteeringError::Kind::notSteerable);
      } else if (!reply.toolCalls.empty() && !s_.toolDispatch) {
        reportSteeringFailure(requests, SteeringError::Kind::toolResultsRequired);
      } else if (!reply.shouldRecord()) {
        reportSteeringFailure(requests, SteeringError::Kind::emptyResponse);
      } else {
        next.push_back(Message::user(joinedInstructions(requests)));
        following.applied = std::move(requests);
      }
    }
    continuing = true;
    writeBack();
    return following;
  } catch (...) {
    writeBack();
    throw;
  }
}

}  // namespace

void runTurn(TurnSnapshot snapshot, const std::shared_ptr<SteeringControl>& control,
             const std::shared_ptr<SessionSteering>& steering, const TurnOutput& output,
             const std::atomic<bool>& cancelled) {
  auto cacheContainer = snapshot.cache;
  std::exception_ptr failure;
  Turn turn(std::move(snapshot), control, output, cancelled);
  cacheContainer->update([&](Cache& cache) {
    try {
      turn.run(cache, steering);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  control->finish();
  if (failure) output.fail(failure);
  steering->remove(control);
}

}  // namespace zizezuderar::chat
