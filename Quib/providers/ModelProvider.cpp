#include "Quib/providers/ModelProvider.h"

#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/ProviderKeyStore.h"
#include "Quib/providers/ProviderRules.h"
#include "Quib/providers/ProviderUnavailable.h"

#include <spdlog/logger.h>

namespace quib {

using Chat = Requests::Chat::Get;
using Messages = Requests::Messages::Create;

ModelProvider::Settings ModelProvider::Settings::process(Metrics& metrics) {
  return {VendorEndpoints::configured(kyr::KyrHome::processEnvironment()), &kyr::ProviderKeyStore::process(),
          &kyr::KyrHome::processEnvironment, &metrics};
}

ModelProvider::ModelProvider(Logger logger, std::shared_ptr<LocalInference> local, Settings settings)
    : logger_(std::move(logger)), local_(std::move(local)), settings_(std::move(settings)) {
  for (auto base : {BaseEndpoint::mistral, BaseEndpoint::tinker}) {
    hosted_.emplace(base, NetworkService({base}, logger_, settings_.endpoints, *settings_.keys, settings_.environment));
  }
}

ModelProvider::CallMetrics::CallMetrics(Metrics& metrics, std::string model)
    : metrics_(metrics), model_(std::move(model)), start_(std::chrono::steady_clock::now()) {}

ModelProvider::CallMetrics::~CallMetrics() {
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start_;
  metrics_.recordMilliseconds(durationTimer, elapsed.count());
  metrics_.increment(requestsCounter, {{"model", model_}});
}

const NetworkService& ModelProvider::client(LLMProvider provider) const {
  if (provider == LLMProvider::mistral) return hosted_.at(BaseEndpoint::mistral);
  if (provider == LLMProvider::tinker) return hosted_.at(BaseEndpoint::tinker);
  throw ProviderUnavailable::localFailed("no hosted transport for " + std::string(name(provider)));
}

ModelConfig ModelProvider::config() const { return ModelConfig(settings_.environment()); }

std::string ModelProvider::chatModel(const std::optional<std::string>& model, LLMProvider provider) const {
  if (model && !model->empty() && ModelConfig::accepts(*model, provider)) return *model;
  return config().chatModel(provider);
}

std::string ModelProvider::generateLocally(const LocalInference::Generation& generation,
                                           std::vector<ToolRunResult::ToolCall>* toolCalls,
                                           std::optional<LocalOrlanzaDiagnostics>* orlanza) const {
  if (!local_) throw ProviderUnavailable::localNotBuilt();
  std::string answer;
  local_->stream(
      generation,
      [&](const LocalInference::Event& event) {
        switch (event.kind) {
          case LocalInference::Event::Kind::text:
            answer += event.text;
            break;
          case LocalInference::Event::Kind::toolCall:
            if (toolCalls) toolCalls->push_back({event.text, event.toolArguments});
            break;
          case LocalInference::Event::Kind::orlanza:
            if (orlanza) *orlanza = event.orlanza;
            break;
        }
      },
      std::stop_token{});
  return answer;
}

ChatRunResult ModelProvider::run(const Prompt& prompt, const ChatGenerationParameters& parameters,
                                 std::optional<std::int64_t> maxTokens, const std::optional<std::string>& model,
                                 LLMProvider provider, const std::vector<RetrievedPartition>& retrieved,
                                 const std::optional<LocalTurnContext>& turn, const Logger& logger) const {
  Conversation conversation = conversationOf(prompt);
  logger->info("\u269c\ufe0f Sending messages: {}", conversation.messages.size());
  std::string chosen = chatModel(model, provider);
  std::int64_t limit = withThinkingFloor(maxTokens.value_or(parameters.maxTokens), chosen);
  CallMetrics metrics(*settings_.metrics, chosen);

  switch (provider) {
    case LLMProvider::local: {
      LocalInference::Generation generation{conversation.system, {}, std::nullopt, chosen,
                                            chatSampling(parameters, limit), retrieved, turn};
      for (const auto& [role, content] : conversation.messages) generation.messages.push_back({role, std::nullopt, content});
      std::optional<LocalOrlanzaDiagnostics> orlanza;
      std::string answer = generateLocally(generation, nullptr, &orlanza);
      return {{{0, {"assistant", trimmed(answer)}, "stop"}}, {0, 0, 0}, orlanza};
    }
    case LLMProvider::tinker: {
      Messages request{.model = chosen,
                       .system = conversation.system,
                       .messages = conversation.messages,
                       .maxTokens = limit,
                       .temperature = static_cast<double>(parameters.temperature),
                       .topP = static_cast<double>(parameters.topP)};
      auto answer = client(provider).request(request);
      return {{{0, {answer.role, answer.text()}, answer.stopReason.value_or("stop")}}, usageOf(answer.usage),
              std::nullopt};
    }
    case LLMProvider::mistral: {
      Chat request{.model = chosen,
                   .maxTokens = limit,
                   .temperature = static_cast<double>(parameters.temperature),
                   .topP = parameters.temperature == 0 ? 1.0 : static_cast<double>(parameters.topP),
                   .stream = false,
                   .reasoningEffort = ModelConfig::reasoningEffort(chosen)};
      if (conversation.system) request.messages.push_back({"system", std::nullopt, *conversation.system});
      for (const auto& [role, content] : conversation.messages) request.messages.push_back({role, std::nullopt, content});
      auto answer = client(provider).request(request);
      ChatCompletionChoice choice{0, {"assistant", ""}, "stop"};
      if (!answer.choices.empty()) {
        const auto& first = answer.choices.front();
        choice = {0, {first.message.role, first.message.content}, first.finishReason};
      }
      return {{choice}, answer.usage, std::nullopt};
    }
  }
  throw ProviderUnavailable::localNotBuilt();
}

UtilityRunResult ModelProvider::run(const std::string& prompt, const std::optional<std::string>& systemPrompt,
                                    std::optional<std::int64_t> maxTokens, std::optional<float> temperature,
                                    const std::optional<std::string>& model, LLMProvider provider, bool background,
                                    const Logger& logger) const {
  logger->info("Sending chat request via Model Provider.");
  std::string chosen = model ? *model : config().utilityModel(provider);
  std::int64_t limit = maxTokens.value_or(128);
  double sampling = static_cast<double>(temperature.value_or(0.8f));
  CallMetrics metrics(*settings_.metrics, chosen);
  if (provider == LLMProvider::tinker && ModelConfig::accepts(chosen, LLMProvider::mistral)) {
    provider = LLMProvider::mistral;
  }

  auto orUnknown = [](std::string text) { return text.empty() ? std::string("Unknown") : text; };
  switch (provider) {
    case LLMProvider::local: {
      if (background && !localUtilityEnabled(settings_.environment())) {
        throw ProviderUnavailable::utilityDisabled(LLMProvider::local);
      }
      LocalInference::Generation generation{
          systemPrompt, {{"user", std::nullopt, prompt}}, std::nullopt, chosen, utilitySampling(limit), {},
          std::nullopt};
      return {orUnknown(trimmed(generateLocally(generation, nullptr, nullptr))), {0, 0, 0}};
    }
    case LLMProvider::tinker: {
      Messages request{.model = chosen,
                       .system = systemPrompt,
                       .messages = {{"user", withNoThinkSuffix(prompt, chosen)}},
                       .maxTokens = withThinkingFloor(limit, chosen),
                       .temperature = sampling,
                       .topP = 1.0};
      auto answer = client(provider).request(request);
      return {orUnknown(answer.text()), usageOf(answer.usage)};
    }
    case LLMProvider::mistral: {
      Chat request{.model = chosen,
                   .maxTokens = limit,
                   .temperature = sampling,
                   .topP = 1.0,
                   .stream = false,
                   .reasoningEffort = ModelConfig::reasoningEffort(chosen)};
      if (systemPrompt) request.messages.push_back({"system", std::nullopt, *systemPrompt});
      request.messages.push_back({"user", std::nullopt, prompt});
      auto answer = client(provider).request(request);
      std::string content = answer.choices.empty() ? "" : answer.choices.front().message.content;
      return {orUnknown(content), answer.usage};
    }
  }
  throw ProviderUnavailable::localNotBuilt();
}

}  // namespace quib
