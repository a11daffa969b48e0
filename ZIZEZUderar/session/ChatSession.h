// ChatSession: a multi-turn conversation over one loaded model. Between
// turns it keeps the main model's KV cache with the transcript that built
// it, so a new turn prefills only what the cache does not already hold.
//
// Turns: `respond` returns the whole reply text; `streamResponse` streams
// its text pieces; `streamDetails` streams every generation event. Each
// starts at once (no model work in the caller) and runs on a background
// thread holding the session's cache lock for the whole turn, so the turns
// of one session run one after another in arrival order. Failures end the
// stream with the error; only `respond` rethrows it. Dropping or cancelling
// a stream cancels its turn.
//
// Tool calls: with a `toolDispatch`, calls the model makes are run in the
// turn and their results sent back in another round of the same response,
// at most `maxToolCallRounds` rounds (then the turn fails with
// ToolCallRoundLimitError). Steering: `steer` queues an instruction for the
// running (or a named) response, applied as a user message before the next
// round; `interrupt` stops it at the next safe point.
//
// Settings are plain fields: set them from one thread; a turn copies them
// when it starts. The session may otherwise be used from any thread; turns
// keep what they need alive and do not keep the session alive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cacheplan/KVCacheStatus.h"
#include "ZIZEZUderar/factory/ModelContainer.h"
#include "ZIZEZUderar/generate/GenerationComponents.h"
#include "ZIZEZUderar/model/PromptCacheFile.h"
#include "ZIZEZUderar/session/ChatMessage.h"
#include "ZIZEZUderar/session/ResponseStream.h"
#include "ZIZEZUderar/session/SessionCache.h"
#include "ZIZEZUderar/session/SessionSteering.h"
#include "ZIZEZUderar/session/SpeculativeDecodingConfig.h"

namespace zizezuderar::chat {

/// The tool-call rounds of one response reached their limit.
class ToolCallRoundLimitError : public std::runtime_error {
 public:
  explicit ToolCallRoundLimitError(std::int64_t limit);
  std::int64_t limit() const noexcept { return limit_; }

 private:
  std::int64_t limit_;
};

using ToolDispatch = std::function<std::string(const ToolCall&)>;

/// Everything a session starts with besides its model and cache.
struct ChatSessionOptions {
  std::optional<std::string> instructions;
  std::optional<SpeculativeDecodingConfig> speculativeDecoding;
  std::optional<GenerateParameters> generateParameters;  // the model's defaults when absent
  GenerationComponents components;
  UserInputProcessing processing;
  std::optional<MessageDictionary> additionalContext;
  std::optional<std::vector<MessageDictionary>> tools;
  ToolDispatch toolDispatch;
};

class ChatSession {
 public:
  static constexpr std::int64_t defaultMaxToolCallRounds = 64;

  explicit ChatSession(std::shared_ptr<ModelContainer> model, ChatSessionOptions options = {});
  ChatSession(std::shared_ptr<ModelContainer> model, std::vector<Message> history, ChatSessionOptions options = {});
  /// Over existing cache layers (evaluated first) and model state.
  ChatSession(std::shared_ptr<ModelContainer> model, const KVCacheArray& cache, std::optional<LMOutput::State> state,
              ChatSessionOptions options = {});
  /// Over a prompt-cache file's layers and state; its metadata is not used.
  ChatSession(std::shared_ptr<ModelContainer> model, const PromptCacheSnapshot& promptCache,
              ChatSessionOptions options = {});
  /// The same four forms over a bare model context, which the session
  /// wraps in a container of its own.
  explicit ChatSession(ModelContext context, ChatSessionOptions options = {});
  ChatSession(ModelContext context, std::vector<Message> history, ChatSessionOptions options = {});
  ChatSession(ModelContext context, const KVCacheArray& cache, std::optional<LMOutput::State> state,
              ChatSessionOptions options = {});
  ChatSession(ModelContext context, const PromptCacheSnapshot& promptCache, ChatSessionOptions options = {});

  std::optional<std::string> instructions;
  UserInputProcessing processing;
  GenerateParameters generateParameters;
  GenerationComponents components;
  std::optional<MessageDictionary> additionalContext;
  std::optional<std::vector<MessageDictionary>> tools;
  ToolDispatch toolDispatch;
  std::int64_t maxToolCallRounds = defaultMaxToolCallRounds;
  const std::optional<SpeculativeDecodingConfig>& speculativeDecoding() const noexcept { return speculativeDecoding_; }

  std::string respond(const std::string& prompt, Role role = Role::user, std::vector<UserInputImage> images = {},
                      std::vector<UserInputVideo> videos = {}, std::vector<UserInputAudio> audios = {});
  std::string respond(std::vector<Message> messages);
  std::shared_ptr<ResponseStream<std::string>> streamResponse(const std::string& prompt, Role role = Role::user,
                                                              std::vector<UserInputImage> images = {},
                                                              std::vector<UserInputVideo> videos = {},
                                                              std::vector<UserInputAudio> audios = {});
  std::shared_ptr<ResponseStream<std::string>> streamResponse(std::vector<Message> messages);
  std::shared_ptr<ResponseStream<Generation>> streamDetails(const std::string& prompt, Role role = Role::user,
                                                            std::vector<UserInputImage> images = {},
                                                            std::vector<UserInputVideo> videos = {},
                                                            std::vector<UserInputAudio> audios = {});
  std::shared_ptr<ResponseStream<Generation>> streamDetails(std::vector<Message> messages);

  std::optional<ResponseID> latestResponse();
  bool canSteer(std::optional<ResponseID> response = std::nullopt);
  platform::ids::Uuid steer(const std::string& text, SteeringPolicy policy = SteeringPolicy::nextSafeBoundary,
                            std::optional<ResponseID> response = std::nullopt);
  void interrupt(std::optional<ResponseID> response = std::nullopt);

  /// The realized cache's status, or the model's planned status.
  KVCacheStatus cacheStatus();
  /// Nothing without a realized cache or without a requested configuration.
  std::optional<KVCacheRuntimeReport> kvCacheRuntimeReport();
  /// Writes the main cache layers and model state as a prompt-cache file;
  /// ChatSessionError::noCacheAvailable without a realized cache.
  void saveCache(const std::filesystem::path& path);
  void clear();
  /// An independent session: a deep copy of the cache, or a new transcript.
  std::shared_ptr<ChatSession> fork(std::optional<std::vector<Message>> history = std::nullopt);
  /// Waits for the responses running now and any earlier holder of the cache.
  void synchronize();

 private:
  struct Shared;
  ChatSession(std::shared_ptr<ModelContainer> model, Cache cache, ChatSessionOptions options);
  ChatSession(const ChatSession& source, Cache cache);

  template <class T>
  std::shared_ptr<ResponseStream<T>> start(std::vector<Message> messages, bool failOnRejectedToolCall,
                                           std::function<std::optional<T>(const Generation&)> transform);
  static Cache realizedFromLayers(const KVCacheArray& cache, std::optional<LMOutput::State> state,
                                  const GenerateParameters& parameters);

  std::shared_ptr<ModelContainer> model_;
  std::shared_ptr<SessionSteering> steering_;
  std::shared_ptr<SerialAccessContainer<Cache>> cache_;
  std::shared_ptr<SerialAccessContainer<std::shared_ptr<ModelContainer>>> loadedDraftModel_;
  std::optional<SpeculativeDecodingConfig> speculativeDecoding_;
};

}  // namespace zizezuderar::chat
