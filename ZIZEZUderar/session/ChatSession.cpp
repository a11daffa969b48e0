#include "ZIZEZUderar/session/ChatSession.h"

#include <future>
#include <string>
#include <thread>

#include "ZIZEZUderar/TaskCancellation.h"
#include "ZIZEZUderar/session/ChatSessionError.h"
#include "ZIZEZUderar/session/ChatTurn.h"
#include "array/Ops.h"

namespace zizezuderar::chat {
namespace {

Message singleMessage(const std::string& prompt, Role role, std::vector<UserInputImage> images,
                      std::vector<UserInputVideo> videos, std::vector<UserInputAudio> audios) {
  Message message = Message::user(prompt, std::move(images), std::move(videos), std::move(audios));
  message.role = role;
  return message;
}

}  // namespace

ToolCallRoundLimitError::ToolCallRoundLimitError(std::int64_t limit)
    : std::runtime_error("The model kept calling tools after " + std::to_string(limit) +
                         " tool rounds in one response; the response was stopped."),
      limit_(limit) {}

ChatSession::ChatSession(std::shared_ptr<ModelContainer> model, Cache cache, ChatSessionOptions options)
    : instructions(std::move(options.instructions)),
      processing(std::move(options.processing)),
      generateParameters(options.generateParameters ? std::move(*options.generateParameters)
                                                    : model->defaultGenerateParameters()),
      components(std::move(options.components)),
      additionalContext(std::move(options.additionalContext)),
      tools(std::move(options.tools)),
      toolDispatch(std::move(options.toolDispatch)),
      model_(std::move(model)),
      steering_(std::make_shared<SessionSteering>()),
      cache_(std::make_shared<SerialAccessContainer<Cache>>(std::move(cache))),
      loadedDraftModel_(std::make_shared<SerialAccessContainer<std::shared_ptr<ModelContainer>>>(
          options.speculativeDecoding ? options.speculativeDecoding->draftModel() : nullptr)),
      speculativeDecoding_(std::move(options.speculativeDecoding)) {}

ChatSession::ChatSession(std::shared_ptr<ModelContainer> model, ChatSessionOptions options)
    : ChatSession(std::move(model), Cache{}, std::move(options)) {}

ChatSession::ChatSession(std::shared_ptr<ModelContainer> model, std::vector<Message> history,
                         ChatSessionOptions options)
    : ChatSession(std::move(model), Cache{Cache::History{std::move(history)}}, std::move(options)) {}

ChatSession::ChatSession(std::shared_ptr<ModelContainer> model, const KVCacheArray& cache,
                         std::optional<LMOutput::State> state, ChatSessionOptions options)
    : ChatSession(std::move(model), Cache{}, std::move(options)) {
  cache_->update([&](Cache& value) { value = realizedFromLayers(cache, std::move(state), generateParameters); });
}

ChatSession::ChatSession(std::shared_ptr<ModelContainer> model, const PromptCacheSnapshot& promptCache,
                         ChatSessionOptions options)
    : ChatSession(std::move(model), promptCache.cache, promptCache.state, std::move(options)) {}

ChatSession::ChatSession(ModelContext context, ChatSessionOptions options)
    : ChatSession(std::make_shared<ModelContainer>(std::move(context)), std::move(options)) {}

ChatSession::ChatSession(ModelContext context, std::vector<Message> history, ChatSessionOptions options)
    : ChatSession(std::make_shared<ModelContainer>(std::move(context)), std::move(history), std::move(options)) {}

ChatSession::ChatSession(ModelContext context, const KVCacheArray& cache, std::optional<LMOutput::State> state,
                         ChatSessionOptions options)
    : ChatSession(std::make_shared<ModelContainer>(std::move(context)), cache, std::move(state), std::move(options)) {}

ChatSession::ChatSession(ModelContext context, const PromptCacheSnapshot& promptCache, ChatSessionOptions options)
    : ChatSession(std::make_shared<ModelContainer>(std::move(context)), promptCache, std::move(options)) {}

ChatSession::ChatSession(const ChatSession& source, Cache cache)
    : instructions(source.instructions),
      processing(source.processing),
      generateParameters(source.generateParameters),
      components(source.components),
      additionalContext(source.additionalContext),
      tools(source.tools),
      toolDispatch(source.toolDispatch),
      maxToolCallRounds(source.maxToolCallRounds),
      model_(source.model_),
      steering_(std::make_shared<SessionSteering>()),
      cache_(std::make_shared<SerialAccessContainer<Cache>>(std::move(cache))),
      loadedDraftModel_(source.loadedDraftModel_),
      speculativeDecoding_(source.speculativeDecoding_) {}

Cache ChatSession::realizedFromLayers(const KVCacheArray& cache, std::optional<LMOutput::State> state,
                                      const GenerateParameters& parameters) {
  std::vector<nd::Array> arrays;
  for (const auto& layer : cache) {
    for (const auto& array : layer->state()) arrays.push_back(array);
  }
  nd::eval(arrays);
  KVCachePlan plan = KVCachePlan::disabled();
  try {
    plan = parameters.kvCachePlan();
  } catch (const std::exception&) {
    // An invalid KV-cache setting leaves the handed-in cache unplanned.
  }
  RealizedCache realized;
  realized.main = std::make_shared<KVCacheStorage>(cache, plan, std::nullopt);
  realized.state = std::move(state);
  return Cache{std::move(realized)};
}

template <class T>
std::shared_ptr<ResponseStream<T>> ChatSession::start(std::vector<Message> messages, bool failOnRejectedToolCall,
                                                      std::function<std::optional<T>(const Generation&)> transform) {
  auto stream = std::make_shared<ResponseStream<T>>();
  auto control = std::make_shared<SteeringControl>();
  steering_->add(control);
  TurnSnapshot snapshot{model_,          instructions, processing,         tools,
                        toolDispatch,    additionalContext, cache_,        loadedDraftModel_,
                        components,      speculativeDecoding_, generateParameters, maxToolCallRounds,
                        std::move(messages), failOnRejectedToolCall};
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::promise<void>>();
  TurnTask task{cancelled, done->get_future().share()};
  TurnOutput output{[stream, transform](const Generation& event) -> std::optional<bool> {
                      auto element = transform(event);
                      if (!element) return std::nullopt;
                      return stream->yield(std::move(*element));
                    },
                    [stream] { stream->finish(); },
                    [stream](std::exception_ptr error) { stream->fail(std::move(error)); }};
  std::thread([snapshot = std::move(snapshot), control, steering = steering_, output = std::move(output), cancelled,
               done]() mutable {
    {
      TaskCancellationScope scope(*cancelled);
      runTurn(std::move(snapshot), control, steering, output, *cancelled);
    }
    done->set_value();
  }).detach();
  control->setTask(task);
  stream->setOnTermination([control, task] {
    if (auto worker = control->cancel()) worker->cancel();
    task.cancel();
  });
  return ResponseStream<T>::consumerHandle(stream);
}

namespace {

std::optional<std::string> chunkText(const Generation& event) { return event.chunk(); }
std::optional<Generation> everyEvent(const Generation& event) { return event; }

std::string gather(ResponseStream<std::string>& stream) {
  std::string text;
  while (auto piece = stream.next()) text += *piece;
  return text;
}

}  // namespace

std::string ChatSession::respond(const std::string& prompt, Role role, std::vector<UserInputImage> images,
                                 std::vector<UserInputVideo> videos, std::vector<UserInputAudio> audios) {
  return gather(*streamResponse(prompt, role, std::move(images), std::move(videos), std::move(audios)));
}

std::string ChatSession::respond(std::vector<Message> messages) {
  return gather(*streamResponse(std::move(messages)));
}

std::shared_ptr<ResponseStream<std::string>> ChatSession::streamResponse(const std::string& prompt, Role role,
                                                                         std::vector<UserInputImage> images,
                                                                         std::vector<UserInputVideo> videos,
                                                                         std::vector<UserInputAudio> audios) {
  return streamResponse({singleMessage(prompt, role, std::move(images), std::move(videos), std::move(audios))});
}

std::shared_ptr<ResponseStream<std::string>> ChatSession::streamResponse(std::vector<Message> messages) {
  return start<std::string>(std::move(messages), true, chunkText);
}

std::shared_ptr<ResponseStream<Generation>> ChatSession::streamDetails(const std::string& prompt, Role role,
                                                                       std::vector<UserInputImage> images,
                                                                       std::vector<UserInputVideo> videos,
                                                                       std::vector<UserInputAudio> audios) {
  return streamDetails({singleMessage(prompt, role, std::move(images), std::move(videos), std::move(audios))});
}

std::shared_ptr<ResponseStream<Generation>> ChatSession::streamDetails(std::vector<Message> messages) {
  return start<Generation>(std::move(messages), false, everyEvent);
}

std::optional<ResponseID> ChatSession::latestResponse() { return steering_->latestResponse(); }

bool ChatSession::canSteer(std::optional<ResponseID> response) { return steering_->canSteer(response); }

platform::ids::Uuid ChatSession::steer(const std::string& text, SteeringPolicy policy,
                                       std::optional<ResponseID> response) {
  return steering_->steer(text, policy, response);
}

void ChatSession::interrupt(std::optional<ResponseID> response) { steering_->interrupt(response); }

KVCacheStatus ChatSession::cacheStatus() {
  const GenerateParameters parameters = generateParameters;
  auto status = cache_->update([](Cache& cache) -> std::optional<KVCacheStatus> {
    const RealizedCache* realized = cache.realized();
    if (!realized) return std::nullopt;
    return KVCacheStatus(realized->main->cache(), realized->main->plan(), KVCacheStatus::Phase::realized,
                         realized->main->processedTokenCount());
  });
  if (status) return *status;
  return model_->cacheStatus(&parameters);
}

std::optional<KVCacheRuntimeReport> ChatSession::kvCacheRuntimeReport() {
  const KVCachePlan plan = generateParameters.kvCachePlan();
  return cache_->update([&](Cache& cache) -> std::optional<KVCacheRuntimeReport> {
    const RealizedCache* realized = cache.realized();
    if (!realized) return std::nullopt;
    realized->requirePlan(plan);
    return realized->main->plan().report(*realized->main);
  });
}

void ChatSession::saveCache(const std::filesystem::path& path) {
  cache_->update([&](Cache& cache) {
    const RealizedCache* realized = cache.realized();
    if (!realized) throw ChatSessionError::noCacheAvailable();
    savePromptCache(path, realized->main->cache(), {}, realized->state);
  });
}

void ChatSession::clear() {
  cache_->update([](Cache& cache) { cache = Cache{}; });
}

std::shared_ptr<ChatSession> ChatSession::fork(std::optional<std::vector<Message>> history) {
  Cache forked = cache_->update([&](Cache& cache) {
    if (history) return cache.replacingTranscript(*history);
    if (const RealizedCache* realized = cache.realized()) return Cache{realized->copy()};
    return cache;
  });
  return std::shared_ptr<ChatSession>(new ChatSession(*this, std::move(forked)));
}

void ChatSession::synchronize() {
  for (const auto& control : steering_->registered()) {
    if (auto task = control->task()) task->wait();
  }
  cache_->update([](Cache&) {});
}

}  // namespace zizezuderar::chat
