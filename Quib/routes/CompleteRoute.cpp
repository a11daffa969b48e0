#include "Quib/routes/CompleteRoute.h"

#include "Quib/api/ApiCoding.h"
#include "Quib/providers/ModelConfig.h"
#include "Quib/providers/ProviderUnavailable.h"
#include "Quib/routes/LocalOnlyGrant.h"
#include "Quib/routes/QuibRequestContext.h"
#include "http/server/HttpError.h"

#include <spdlog/logger.h>

#include <algorithm>

namespace quib {
namespace {

constexpr std::int64_t defaultLimit = 256;
constexpr std::int64_t lowestLimit = 32;
constexpr std::int64_t highestLimit = 2048;

}  // namespace

std::string completeUserText(const std::vector<CompleteMessage>& messages) {
  std::string prompt;
  bool first = true;
  for (const auto& message : messages) {
    if (message.content.empty()) continue;
    if (!first) prompt += '\n';
    prompt += message.content;
    first = false;
  }
  return prompt;
}

void registerCompleteRoute(StagedRoutes& routes, const ModelProvider& modelProvider, const kyr::ProviderKeyStore& keys,
                           EnvironmentSource environment) {
  routes.post("/v1/complete", [&modelProvider, &keys, environment = std::move(environment)](
                                  const http::server::Request& request, http::server::Context& context) {
    const auto body = decodeBody<CompleteRequest>(request);
    if (body.messages.empty()) throw http::server::HttpError(400, "messages is required");
    const auto prompt = completeUserText(body.messages);
    if (prompt.empty()) throw http::server::HttpError(400, "messages must carry content");
    const auto limit = body.maxTokens ? std::clamp(*body.maxTokens, lowestLimit, highestLimit) : defaultLimit;
    auto& logger = context.logger();
    logger.info("[Complete] messages: {}, tools: {}, max_tokens: {}", body.messages.size(),
                body.tools ? body.tools->size() : 0, limit);

    const auto settings = environment();
    const auto provider =
        LocalOnlyGrant::admitted(body.provider, QuibRequestContext::of(context).isLocalOnly, settings, keys);
    const ModelConfig config(settings);
    std::string model = config.utilityModel(provider);
    if (provider != LLMProvider::local && ModelConfig::isThinkingModel(model)) model = "mistral-tiny";
    std::optional<std::string> system;
    if (body.instructions && !body.instructions->empty()) system = body.instructions;

    const auto requestLogger = std::shared_ptr<spdlog::logger>(std::shared_ptr<void>(), &logger);
    try {
      const auto answer = modelProvider.run(prompt, system, limit, body.temperature.value_or(0.0f), model, provider,
                                            false, requestLogger);
      return routeAnswer(CompleteResponse{answer.content.value_or(""), std::nullopt});
    } catch (const ProviderUnavailable& error) {
      logger.error("[Complete] provider unavailable: {}", error.what());
      throw http::server::HttpError(503, error.what());
    } catch (const http::server::HttpError&) {
      throw;
    } catch (const std::exception& error) {
      logger.error("[Complete] upstream failure: {}", error.what());
      throw http::server::HttpError(502, "complete model unavailable");
    }
  });
}

}  // namespace quib
