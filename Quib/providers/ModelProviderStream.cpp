// The router's streamed runs: on-device events reshaped into deltas, and the
// vendors' server-sent events read line by line.
#include "Kyr/trust/ProviderKeyStore.h"
#include "Quib/providers/ModelProvider.h"
#include "Quib/providers/ProviderRules.h"
#include "Quib/providers/ProviderUnavailable.h"
#include "Quib/providers/StreamPayloads.h"
#include "Quib/providers/VendorBody.h"
#include "Quib/providers/VendorEgress.h"
#include "http/client/Client.h"

#include <spdlog/logger.h>

namespace quib {
namespace {

// The body of a streamed request, written compact.
struct StreamBody {
  std::string model;
  const std::vector<HostedMessage>* messages;
  std::int64_t maxTokens;
  double temperature;
  double topP;
  std::optional<std::string> system;
  std::optional<std::string> reasoningEffort;

  void encode(platform::json::Encoder& out) const {
    out.object()
        .field("model", model)
        .field("messages", *messages)
        .field("max_tokens", maxTokens)
        .field("temperature", temperature)
        .field("top_p", topP)
        .field("stream", true)
        .field("system", system)
        .field("reasoning_effort", reasoningEffort);
  }
};

http::Request streamRequest(std::string url, const StreamBody& body) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.timeout = std::chrono::seconds(60);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = platform::json::encode(body);
  return request;
}

}  // namespace

DeltaStream ModelProvider::runStream(const Prompt& prompt, const ChatGenerationParameters& parameters,
                                     const std::optional<std::string>& model, LLMProvider provider,
                                     const std::vector<RetrievedPartition>& retrieved,
                                     const std::optional<LocalTurnContext>& turn, const Logger& logger) const {
  Conversation conversation = conversationOf(prompt);
  std::string chosen = chatModel(model, provider);
  logger->info("\u269c\ufe0f Streaming {} messages via {} ({})", conversation.messages.size(), chosen, name(provider));

  switch (provider) {
    case LLMProvider::local: {
      LocalInference::Generation generation{conversation.system, {}, std::nullopt, chosen,
                                            chatSampling(parameters, withThinkingFloor(parameters.maxTokens, chosen)),
                                            retrieved, turn};
      for (const auto& [role, content] : conversation.messages) generation.messages.push_back({role, std::nullopt, content});
      return DeltaStream::start([local = local_, generation = std::move(generation)](DeltaStream::Feed& feed) {
        feed.yield({.role = "assistant"});
        if (!local) throw ProviderUnavailable::localNotBuilt();
        local->stream(
            generation,
            [&](const LocalInference::Event& event) {
              if (event.kind == LocalInference::Event::Kind::text) feed.yield({.content = event.text});
              if (event.kind == LocalInference::Event::Kind::orlanza) feed.yield({.orlanza = event.orlanza});
            },
            feed.stopToken());
      });
    }
    case LLMProvider::tinker: {
      StreamBody body{chosen,
                      &conversation.messages,
                      withThinkingFloor(parameters.maxTokens, chosen),
                      static_cast<double>(parameters.temperature),
                      static_cast<double>(parameters.topP),
                      conversation.system,
                      std::nullopt};
      http::Request request = streamRequest(settings_.endpoints.baseURL(BaseEndpoint::tinker) + "v1/messages", body);
      auto key = settings_.keys->value(kyr::ProviderKeyStore::tinkerAPIKey);
      if (!key) throw ProviderUnavailable::missingKey(kyr::ProviderKeyStore::tinkerAPIKey);
      request.headers.emplace_back("x-api-key", *key);
      request.headers.emplace_back("anthropic-version", "2023-06-01");
      return sseStream(std::move(request), false, logger);
    }
    case LLMProvider::mistral: {
      std::vector<HostedMessage> messages;
      if (conversation.system) messages.push_back({"system", *conversation.system});
      messages.insert(messages.end(), conversation.messages.begin(), conversation.messages.end());
      return runStreamMistral(messages, parameters, chosen, logger);
    }
  }
  throw ProviderUnavailable::localNotBuilt();
}

DeltaStream ModelProvider::runStreamMistral(const std::vector<HostedMessage>& messages,
                                            const ChatGenerationParameters& parameters, const std::string& model,
                                            const Logger& logger) const {
  logger->info("\u269c\ufe0f Streaming {} messages via {} (mistral)", messages.size(), model);
  StreamBody body{model,
                  &messages,
                  parameters.maxTokens,
                  static_cast<double>(parameters.temperature),
                  static_cast<double>(parameters.topP),
                  std::nullopt,
                  ModelConfig::reasoningEffort(model)};
  http::Request request = streamRequest(settings_.endpoints.origin(BaseEndpoint::mistral) + "/v1/chat/completions", body);
  auto key = settings_.keys->value(kyr::ProviderKeyStore::mistralAPIKey);
  if (!key) throw ProviderUnavailable::missingKey(kyr::ProviderKeyStore::mistralAPIKey);
  request.headers.emplace_back("Authorization", "Bearer " + *key);
  return sseStream(std::move(request), true, logger);
}

DeltaStream ModelProvider::sseStream(http::Request request, bool mistral, const Logger& logger) const {
  return DeltaStream::start([request = std::move(request), mistral, logger,
                             endpoints = settings_.endpoints](DeltaStream::Feed& feed) {
    VendorEgress::check(std::optional<std::string>(request.url), endpoints);
    http::Response response = http::Client::send(request);
    feed.onCancel([&response] { response.cancel(); });
    struct ClearCancel {
      DeltaStream::Feed& feed;
      ~ClearCancel() { feed.onCancel(nullptr); }
    } clearCancel{feed};
    // Dropped while the request was on its way: nobody reads the answer.
    if (feed.stopToken().stop_requested()) return;

    if (response.status() < 200 || response.status() > 299) {
      std::string body;
      while (body.size() < vendorBodyLimit) {
        auto line = response.readLine();
        if (!line) break;
        if (!body.empty()) body += '\n';
        body += *line;
      }
      throw HostedStreamRejected(response.status(), body);
    }
    while (auto line = response.readLine()) {
      if (!line->starts_with("data: ")) continue;
      std::string_view payload = std::string_view(*line).substr(6);
      PayloadOutcome outcome = mistral ? handleMistralPayload(payload) : handleMessagesPayload(payload, *logger);
      if (outcome.delta) feed.yield(std::move(*outcome.delta));
      if (outcome.failure) throw *outcome.failure;
      if (outcome.done) return;
    }
    throw HostedStreamFailed::cutOff();
  });
}

}  // namespace quib
