// One response of a chat session, run on the response's background thread:
// it holds the session's cache lock for the whole turn, realizes the KV
// cache for the turn's parameters, and runs rounds: render the chat,
// prepare it, reuse what the cache already holds, generate, forward the
// events, record the reply, then go on with tool results or steering
// instructions, or end. Internal to the session.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/factory/ModelContainer.h"
#include "ZIZEZUderar/generate/GenerationComponents.h"
#include "ZIZEZUderar/session/ChatMessage.h"
#include "ZIZEZUderar/session/SessionCache.h"
#include "ZIZEZUderar/session/SessionSteering.h"
#include "ZIZEZUderar/session/SpeculativeDecodingConfig.h"

namespace zizezuderar::chat {

/// What a turn copies from its session when it starts.
struct TurnSnapshot {
  std::shared_ptr<ModelContainer> model;
  std::optional<std::string> instructions;
  UserInputProcessing processing;
  std::optional<std::vector<MessageDictionary>> tools;
  std::function<std::string(const ToolCall&)> toolDispatch;
  std::optional<MessageDictionary> additionalContext;
  std::shared_ptr<SerialAccessContainer<Cache>> cache;
  std::shared_ptr<SerialAccessContainer<std::shared_ptr<ModelContainer>>> loadedDraftModel;
  GenerationComponents components;
  std::optional<SpeculativeDecodingConfig> speculativeDecoding;
  GenerateParameters parameters;
  std::int64_t maxToolCallRounds = 0;
  std::vector<Message> messages;
  bool failOnRejectedToolCall = true;
};

/// The response stream as the turn sees it.
struct TurnOutput {
  /// Transforms and yields one event: nothing when the transform drops it,
  /// false once the consumer has gone.
  std::function<std::optional<bool>(const Generation&)> emit;
  std::function<void()> finish;
  std::function<void(std::exception_ptr)> fail;
};

void runTurn(TurnSnapshot snapshot, const std::shared_ptr<SteeringControl>& control,
             const std::shared_ptr<SessionSteering>& steering, const TurnOutput& output,
             const std::atomic<bool>& cancelled);

}  // namespace zizezuderar::chat
