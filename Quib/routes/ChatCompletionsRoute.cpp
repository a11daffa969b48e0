#include "Quib/routes/ChatCompletionsRoute.h"

#include "Quib/api/ApiCoding.h"
#include "Quib/api/ChatChunkStream.h"
#include "Quib/api/ChatResponses.h"
#include "Quib/providers/ModelConfig.h"
#include "Quib/providers/ProviderUnavailable.h"
#include "Quib/routes/LocalOnlyGrant.h"
#include "Quib/routes/QuibRequestContext.h"
#include "Quib/varo/Markers.h"
#include "Quib/varo/ModelCatalog.h"
#include "Quib/varo/Royalty.h"
#include "Quib/varo/SpanAttribution.h"
#include "http/server/EventStream.h"
#include "http/server/HttpError.h"
#include "platform/ids/Uuid.h"
#include "platform/unicode/Graphemes.h"

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <chrono>

namespace quib {
namespace {

constexpr std::int64_t defaultMaxTokens = 128;
constexpr std::int64_t thinkingMaxTokens = 4096;
constexpr std::size_t errorMessageLength = 500;

// Everything a turn settles before a model runs.
struct PreparedTurn {
  std::string id;
  std::int64_t created = 0;
  QuibRequest quibRequest;
  LLMProvider provider = LLMProvider::mistral;
  ChatResult result;
  std::optional<std::string> requestedModel;
  std::string resolvedModel;
  ChatGenerationParameters parameters;
  std::vector<RetrievedPartition> retrieved;
  std::optional<LocalTurnContext> localTurn;
};

bool hasUserMessage(const ChatCompletionRequest& request) {
  for (const auto& message : request.messages) {
    if (message.role == ChatMessageRequestRole::user) return true;
  }
  return false;
}

ChatGenerationParameters generationParameters(const ChatCompletionRequest& request, const ChatResult& result,
                                              const std::string& model, std::int64_t ceiling) {
  ChatGenerationParameters parameters;
  parameters.maxTokens = std::min(request.maxTokens.value_or(defaultMaxTokens), ceiling);
  if (ModelConfig::isThinkingModel(model) && parameters.maxTokens <= thinkingMaxTokens) {
    parameters.maxTokens = std::min(thinkingMaxTokens, ceiling);
  }
  const auto& personality = result.personality;
  const auto& tone = result.tone;
  parameters.temperature = request.temperature.value_or(
      personality && personality->temperature ? *personality->temperature : tone ? tone->temperature : 0.8f);
  parameters.topP =
      request.topP.value_or(personality && personality->topP ? *personality->topP : tone ? tone->topP : 1.0f);
  if (tone) {
    parameters.repetitionPenalty = tone->repetitionPenalty;
    parameters.repetitionContextSize = tone->repetitionContextSize;
  } else {
    parameters.repetitionPenalty = request.repetitionPenalty.value_or(1.0f);
    parameters.repetitionContextSize = request.repetitionContextSize.value_or(20);
  }
  parameters.kvBits = request.kvBits;
  parameters.kvGroupSize = request.kvGroupSize.value_or(64);
  parameters.quantizedKVStart = request.quantizedKVStart.value_or(0);
  return parameters;
}

PreparedTurn prepare(ChatCompletionRequest request, const http::server::Context& context,
                     const ChatRouteServices& services) {
  PreparedTurn turn;
  turn.id = "api-chatcmpl-" + platform::ids::Uuid::random().text();
  turn.created = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  const auto caller = QuibRequestContext::of(context);
  turn.quibRequest = request.quib.rebound(caller.authUserId, platform::ids::Uuid::random().text(), caller.callerApp);

  const auto environment = services.environment();
  turn.provider = LocalOnlyGrant::admitted(request.provider, caller.isLocalOnly, environment, services.keys);
  request.provider = turn.provider;

  if (request.orlanza) {
    if (auto refusal = request.orlanza->refusal()) throw http::server::HttpError(400, *refusal);
  }
  if (request.maxTokens && *request.maxTokens < 0) {
    throw http::server::HttpError(400, "max_tokens must not be negative");
  }

  turn.result = services.turns.handleChat(request, services.modelProvider, turn.quibRequest,
                                          request.resonate.value_or(false));

  turn.requestedModel = request.model;
  if (!turn.requestedModel && turn.result.personality) turn.requestedModel = turn.result.personality->modelOverride;
  const ModelConfig config(environment);
  turn.resolvedModel = turn.requestedModel && !turn.requestedModel->empty() &&
                               ModelConfig::accepts(*turn.requestedModel, turn.provider)
                           ? *turn.requestedModel
                           : config.chatModel(turn.provider);
  turn.parameters = generationParameters(request, turn.result, turn.resolvedModel, services.maxTokensCeiling);

  if (turn.provider == LLMProvider::local) {
    turn.retrieved = turn.result.retrieved;
    if (!turn.quibRequest.ownerId.empty() && hasUserMessage(request)) {
      turn.localTurn = LocalTurnContext{turn.quibRequest.ownerId};
    }
  }
  return turn;
}

// The memory nodes of the turn's references, in reference order.
std::vector<std::string> referenceNodes(const ChatResult& result) {
  std::vector<std::string> nodes;
  for (const auto& reference : result.references) {
    if (reference.lattixId) nodes.push_back(*reference.lattixId);
  }
  return nodes;
}

// Prices a turn's contribution from its ledger at the chat service's rate
// and books it: the documents' earnings and the spender's wallet.
Varo::Contribution priceAndBook(const Varo::Contribution& contribution, const Varo::TokenLedger& ledger,
                                const PreparedTurn& turn, QuibCore& core) {
  auto priced = Varo::priceContribution(contribution, ledger, Varo::ServiceChargeStrategy::chatService(),
                                        Varo::ServiceChargeStrategy::chatServiceLoad, turn.quibRequest, core.logger());
  core.accumulateEarnings(priced, referenceNodes(turn.result));
  return priced;
}

http::server::Response plainTurn(PreparedTurn turn, const http::server::Context& context,
                                 const ChatRouteServices& services) {
  auto& logger = context.logger();
  const auto requestLogger = std::shared_ptr<spdlog::logger>(std::shared_ptr<void>(), &logger);
  ChatRunResult run;
  try {
    run = services.modelProvider.run(turn.result.prompt, turn.parameters, std::nullopt, turn.requestedModel,
                                     turn.provider, turn.retrieved, turn.localTurn, requestLogger);
  } catch (const ProviderUnavailable& error) {
    logger.error("Chat provider unavailable: {}", error.what());
    throw http::server::HttpError(503, error.what());
  }

  ChatCompletionResponse answer;
  answer.id = turn.id;
  answer.created = turn.created;
  answer.model = "api-" + turn.resolvedModel;
  answer.choices = std::move(run.choices);
  const std::string text = answer.choices.empty() ? "" : answer.choices.front().message.content.value_or("");
  std::string visible;
  if (turn.result.contribution) {
    auto annotated = Varo::annotate(text, *turn.result.contribution, turn.result.partitions,
                                    turn.result.compactCitations, turn.result.sourceIndex);
    visible = std::move(annotated.visibleText);
    Varo::TokenLedger ledger;
    ledger.record(turn.resolvedModel, run.usage.promptTokens, run.usage.completionTokens);
    answer.contribution = priceAndBook(annotated.contribution, ledger, turn, services.core);
  } else {
    visible = Varo::parseMarkers(text, turn.result.sourceIndex).visibleText;
  }
  if (!answer.choices.empty()) answer.choices.front().message.content = std::move(visible);
  answer.usage = {run.usage.promptTokens, run.usage.completionTokens, run.usage.totalTokens};
  answer.serviceTier = "default";
  answer.references = turn.result.references;
  answer.autoMemory = turn.result.autoMemory;
  answer.tone = turn.result.tone;
  if (turn.result.personality) answer.personality = turn.result.personality->id;
  answer.orlanza = run.orlanza;

  const LogSubject varo{.service = "Varo", .event = "Usage", .requestId = turn.quibRequest.requestID,
                        .ownerId = turn.quibRequest.ownerId};
  services.core.logger().info("Prompt Tokens: " + std::to_string(answer.usage.promptTokens) +
                                  "\nCompletion Tokens: " + std::to_string(answer.usage.completionTokens) +
                                  "\nTotal Tokens: " + std::to_string(answer.usage.totalTokens),
                              varo);
  auto complete = varo;
  complete.event = "Chat Complete";
  services.core.logger().info("API Non-streaming CHAT response generated (ID: " + turn.id + ").", complete);
  return routeAnswer(answer);
}

std::string errorEvent(const std::exception& error) {
  const nlohmann::json event = {
      {"error",
       {{"message", std::string(platform::unicode::firstGraphemes(error.what(), errorMessageLength))},
        {"type", "generation_failed"}}}};
  return "data: " + event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

http::server::Response streamedTurn(PreparedTurn prepared, const http::server::Context& context,
                                    const ChatRouteServices& services) {
  const auto caller = QuibRequestContext::of(context).authUserId.value_or("");
  auto slot = services.streams->take(caller);
  if (!slot) throw http::server::HttpError(429, "Too many chat streams open at once");

  auto turn = std::make_shared<PreparedTurn>(std::move(prepared));
  const auto start = std::chrono::steady_clock::now();
  const auto logger = std::shared_ptr<spdlog::logger>(std::shared_ptr<void>(), &context.logger());
  auto response = http::server::Response::eventStream([turn, start, logger, slot, services](
                                                          http::server::EventStream& events) {
    ChatChunkStream chunks({turn->id, turn->created, "api-" + turn->resolvedModel, turn->result.references,
                            turn->result.personality ? std::optional(turn->result.personality->id) : std::nullopt,
                            turn->result.autoMemory});
    const auto send = [&](const std::vector<ChatCompletionChunkResponse>& batch) {
      for (const auto& chunk : batch) {
        if (const auto line = ChatChunkStream::eventLine(chunk); line && !events.write(*line)) return false;
      }
      return true;
    };
    std::optional<std::chrono::steady_clock::time_point> firstText;
    try {
      auto deltas = services.modelProvider.runStream(turn->result.prompt, turn->parameters, turn->requestedModel,
                                                     turn->provider, turn->retrieved, turn->localTurn, logger);
      while (auto delta = deltas.next()) {
        const auto before = chunks.receivedText().size();
        // A client that has gone cancels the generation: dropping the
        // deltas stops their worker.
        if (!send(chunks.onEvent(*delta))) return;
        if (!firstText && chunks.receivedText().size() > before) {
          firstText = std::chrono::steady_clock::now();
          services.core.metrics().recordMilliseconds(
              "quib.chat.ttft", std::chrono::duration<double, std::milli>(*firstText - start).count());
        }
      }
    } catch (const std::exception& error) {
      logger->error("API Streaming CHAT error (ID: {}): {}", turn->id, error.what());
      events.write(errorEvent(error));
      return;
    }
    if (!send(chunks.flush())) return;
    // The spans are measured over the text the client received.
    std::optional<Varo::Contribution> annotated;
    if (turn->result.contribution) {
      annotated = Varo::annotateStreamed(chunks.modelText(), chunks.receivedText(), *turn->result.contribution,
                                         turn->result.partitions, turn->result.compactCitations,
                                         turn->result.sourceIndex);
    }
    if (!send(chunks.finish(annotated))) return;
    if (firstText) {
      services.core.metrics().recordMilliseconds(
          "quib.chat.stream_duration",
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *firstText).count());
    }
    if (!events.write(ChatChunkStream::done)) return;
    logger->info("API Streaming CHAT response completed (ID: {}).", turn->id);
    // A streamed turn is priced as the model that answered it, from an
    // estimate of its prompt and the visible answer's length.
    if (turn->result.contribution) {
      const auto bytes = static_cast<std::int64_t>(chunks.receivedText().size());
      Varo::TokenLedger ledger;
      ledger.record(turn->resolvedModel, Varo::StreamBilling::estimatedPromptTokens(turn->result.prompt),
                    bytes < 4 ? 1 : bytes / 4);
      priceAndBook(*turn->result.contribution, ledger, *turn, services.core);
    }
  });
  response.headers.set("Content-Type", "text/event-stream");
  response.headers.set("Cache-Control", "no-cache");
  response.headers.set("X-Accel-Buffering", "no");
  return response;
}

}  // namespace

void registerChatCompletionsRoute(StagedRoutes& routes, const ChatRouteServices& given) {
  routes.post("/v1/chat/completions", [shared = std::make_shared<const ChatRouteServices>(given)](
                                          const http::server::Request& request, http::server::Context& context) {
    const auto& services = *shared;
    auto chatRequest = decodeBody<ChatCompletionRequest>(request);
    const bool stream = chatRequest.stream.value_or(false);
    context.logger().info(stream ? "Received API CHAT streaming completion request."
                                 : "Received API CHAT completion request.");
    auto turn = prepare(std::move(chatRequest), context, services);
    return stream ? streamedTurn(std::move(turn), context, services) : plainTurn(std::move(turn), context, services);
  });
}

}  // namespace quib
