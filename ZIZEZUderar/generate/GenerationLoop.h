// The asynchronous token loop every streamed generation runs through.
//
// generateLoopTask takes a prefilled token iterator and a handler and returns
// at once with the stream of the handler's events and the task. The task
// runs the whole loop, model calls included, on a thread of its own (the
// generation's serial worker): it draws tokens, stops on stop tokens, the
// unknown token, the handler's answer, a steering request, cancellation or
// the iterator running out, and always closes the stream with the completion
// record as its last event. The task never fails; its value is what the
// token collector gathered (nothing, or the generated tokens with the
// iterator's final model state).
//
// Cancellation: GenerationTask::cancel(), the consumer cancelling the stream,
// or the consumer dropping every handle to the stream, is noticed before the
// first token and after every token, and ends the run as `cancelled`.
// Dropping a GenerationTask lets its run go on to its end.
//
// With a wired-memory ticket the whole run on the worker, from before the
// first token to the completion record, lies within the ticket's admission:
// it waits until the ticket's policy admits it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "ZIZEZUderar/TaskCancellation.h"
#include "ZIZEZUderar/generate/EventStream.h"
#include "ZIZEZUderar/generate/GenerationEvents.h"
#include "ZIZEZUderar/generate/MTPSpeculativeTokenIterator.h"
#include "ZIZEZUderar/generate/ModelContext.h"
#include "ZIZEZUderar/generate/TokenIterator.h"
#include "ZIZEZUderar/generate/TokenLoopHandler.h"
#include "array/WiredMemory.h"

namespace zizezuderar {

/// A steering request written by other threads while a response is being
/// generated: end it early, or interrupt it; `closed` makes both moot. Read
/// and written under `lock`.
struct SteeringControl {
  std::mutex lock;
  bool early = false;
  bool interrupted = false;
  bool closed = false;
};

/// The running generation: cancel it, or wait for the collector's result.
template <class Result>
class GenerationTask {
 public:
  GenerationTask(std::shared_ptr<std::atomic<bool>> cancelled, std::thread worker, std::future<Result> result)
      : cancelled_(std::move(cancelled)), worker_(std::move(worker)), result_(std::move(result)) {}
  GenerationTask(GenerationTask&&) noexcept = default;
  GenerationTask& operator=(GenerationTask&&) = delete;
  ~GenerationTask() {
    // The run holds everything it uses; it ends by itself or when its
    // stream is cancelled or dropped.
    if (worker_.joinable()) worker_.detach();
  }

  void cancel() { cancelled_->store(true); }
  bool isCancelled() const { return cancelled_->load(); }
  /// Waits for the run to end; call once.
  Result value() {
    Result result = result_.get();
    if (worker_.joinable()) worker_.join();
    return result;
  }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::thread worker_;
  std::future<Result> result_;
};

/// Every token the iterator produced (the final stop token included) and its
/// model state at the end.
struct RecordedGenerationResult {
  std::vector<TokenId> generatedTokens;
  std::optional<LMOutput::State> state;
};

/// Collects nothing.
struct IgnoringGeneratedTokens {
  using Result = std::monostate;
  void record(TokenId) {}
  Result result(const TokenIteratorProtocol&) const { return {}; }
};

struct RecordingGeneratedTokens {
  using Result = RecordedGenerationResult;
  std::vector<TokenId> tokens;
  void record(TokenId token) { tokens.push_back(token); }
  Result result(const TokenIteratorProtocol& iterator) const { return {tokens, iterator.state()}; }
};

template <class Output, class Result>
struct GenerationRun {
  std::shared_ptr<EventStream<Output>> stream;
  GenerationTask<Result> task;
};

namespace detail {

/// The loop itself, run on the generation's worker thread.
template <class Output, class Collector>
typename Collector::Result runTokenLoop(std::int64_t promptTokenCount, const ModelConfiguration& configuration,
                                        const Tokenizer& tokenizer, TokenIteratorProtocol& iterator,
                                        bool includeStopToken, Collector& collector,
                                        const std::shared_ptr<SteeringControl>& steering,
                                        TokenLoopHandler<Output>& handler, EventStream<Output>& stream,
                                        const std::atomic<bool>& cancelled) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  const auto emit = [&stream](Output event) { return stream.yield(std::move(event)); };
  const bool tracksReasoning = iterator.reasoningTokenCount().has_value();
  std::set<TokenId> stopIds = buildStopTokenIds(configuration, tokenizer);
  for (TokenId id : handler.additionalStopTokenIDs()) stopIds.insert(id);
  const std::optional<TokenId> unknownId = tokenizer.unknownTokenId();

  std::int64_t tokenCount = 0;
  double promptTime = 0;
  bool drewToken = false;
  std::optional<GenerateStopReason> stopReason;
  while (!cancelled.load()) {
    if (steering && handler.canEndForSteering()) {
      std::lock_guard guard(steering->lock);
      if ((steering->early || steering->interrupted) && !steering->closed) {
        stopReason = steering->interrupted ? GenerateStopReason::interrupted : GenerateStopReason::steered;
        break;
      }
    }
    const std::optional<TokenId> token = iterator.next();
    if (!token) break;
    collector.record(*token);
    if (!drewToken) {
      drewToken = true;
      promptTime = std::chrono::duration<double>(Clock::now() - start).count();
      start = Clock::now();
    }
    const bool inStopSet = stopIds.contains(*token);
    if (inStopSet || (unknownId && *token == *unknownId)) {
      std::optional<DeferredTokenLogProbabilities> logProbabilities;
      if (includeStopToken) {
        ++tokenCount;
        if (tracksReasoning) iterator.recordEmittedToken(*token);
        logProbabilities = iterator.lastLogProbabilities();
      } else {
        iterator.discardGeneratedToken();
        if (!handler.receivesStopTokens() || !inStopSet) {
          stopReason = GenerateStopReason::stop;
          break;
        }
      }
      stopReason = handler.onStopToken(*token, logProbabilities, emit) == TokenLoopDisposition::cancelled
                       ? GenerateStopReason::cancelled
                       : GenerateStopReason::stop;
      break;
    }
    ++tokenCount;
    if (tracksReasoning) iterator.recordEmittedToken(*token);
    const TokenLoopDisposition disposition = handler.onToken(*token, iterator.lastLogProbabilities(), emit);
    if (disposition == TokenLoopDisposition::stop) {
      stopReason = GenerateStopReason::stop;
      break;
    }
    if (disposition == TokenLoopDisposition::cancelled) {
      stopReason = GenerateStopReason::cancelled;
      break;
    }
  }
  if (!stopReason) {
    if (cancelled.load() || !iterator.maxTokens()) {
      stopReason = GenerateStopReason::cancelled;
    } else {
      stopReason = iterator.tokenCount() >= *iterator.maxTokens() ? GenerateStopReason::length
                                                                  : GenerateStopReason::cancelled;
    }
  }

  if (auto* finalizing = dynamic_cast<GenerationFinalizingTokenIterator*>(&iterator)) finalizing->finalizeGeneration();
  switch (handler.onGenerationEnd(emit)) {
    case TokenLoopDisposition::stop:
      if (*stopReason != GenerateStopReason::cancelled) stopReason = GenerateStopReason::stop;
      break;
    case TokenLoopDisposition::cancelled:
      stopReason = GenerateStopReason::cancelled;
      break;
    case TokenLoopDisposition::more:
      break;
  }
  const double generateTime = std::chrono::duration<double>(Clock::now() - start).count();

  GenerateCompletionInfo info;
  info.promptTokenCount = promptTokenCount;
  info.generationTokenCount = tokenCount;
  info.evictedTokenCount = iterator.evictedTokenCount();
  if (auto reasoning = iterator.reasoningTokenCount()) {
    info.reasoningTokenCount = std::clamp<std::int64_t>(*reasoning, 0, tokenCount);
    info.answerTokenCount = tokenCount - *info.reasoningTokenCount;
  }
  info.promptTime = promptTime + iterator.promptPrefillTime();
  info.generateTime = generateTime;
  info.stopReason = *stopReason;
  info.speculativeDecodingTelemetry = iterator.speculativeDecodingTelemetry();
  if (const auto* drafting = dynamic_cast<const MTPStatsCollecting*>(&iterator)) {
    info.proposedDraftTokens = drafting->proposedDraftTokens();
    info.acceptedDraftTokens = drafting->acceptedDraftTokens();
    info.passthroughReason = drafting->passthroughReason();
  }
  stream.yield(handler.infoEvent(info));
  auto result = collector.result(iterator);
  stream.finish();
  return result;
}

}  // namespace detail

/// Starts a generation on its own worker thread; returns at once.
template <class Output, class Collector = IgnoringGeneratedTokens>
GenerationRun<Output, typename Collector::Result> generateLoopTask(
    std::int64_t promptTokenCount, ModelConfiguration configuration, std::shared_ptr<const Tokenizer> tokenizer,
    std::unique_ptr<TokenIteratorProtocol> iterator, std::optional<nd::WiredMemoryTicket> wiredMemoryTicket,
    bool includeStopToken, std::unique_ptr<TokenLoopHandler<Output>> handler, Collector collector = {},
    std::shared_ptr<SteeringControl> steering = nullptr) {
  using Result = typename Collector::Result;
  auto stream = std::make_shared<EventStream<Output>>();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  stream->setOnCancel([cancelled] { cancelled->store(true); });
  // The consumer's handle: when its last copy goes, the stream is cancelled
  // (which cancels the run); the run keeps its own reference.
  std::shared_ptr<EventStream<Output>> consumer(stream.get(),
                                                [stream](EventStream<Output>* shared) { shared->cancel(); });
  std::promise<Result> promise;
  std::future<Result> future = promise.get_future();
  std::thread worker([=, promise = std::move(promise), configuration = std::move(configuration),
                      iterator = std::move(iterator), handler = std::move(handler),
                      wiredMemoryTicket = std::move(wiredMemoryTicket),
                      collector = std::move(collector)]() mutable {
    // Model code below the loop (prefill chunks included) sees the run's
    // cancellation through the thread's scope.
    TaskCancellationScope scope(*cancelled);
    auto run = [&] {
      return detail::runTokenLoop<Output>(promptTokenCount, configuration, *tokenizer, *iterator, includeStopToken,
                                          collector, steering, *handler, *stream, *cancelled);
    };
    promise.set_value(wiredMemoryTicket ? wiredMemoryTicket->withWiredLimit(run) : run());
  });
  return {std::move(consumer), GenerationTask<Result>(cancelled, std::move(worker), std::move(future))};
}

/// A text generation that also records its tokens and final model state.
inline GenerationRun<Generation, RecordedGenerationResult> generateTaskRecordingTokens(
    std::int64_t promptTokenCount, ModelConfiguration configuration, std::shared_ptr<const Tokenizer> tokenizer,
    std::unique_ptr<TokenIteratorProtocol> iterator, std::shared_ptr<SteeringControl> steering,
    std::unique_ptr<TokenLoopHandler<Generation>> handler) {
  return generateLoopTask<Generation, RecordingGeneratedTokens>(promptTokenCount, std::move(configuration),
                                                                std::move(tokenizer), std::move(iterator),
                                                                std::nullopt, false,
                                                                std::move(handler), {}, std::move(steering));
}

}  // namespace zizezuderar
