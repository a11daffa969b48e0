// The router's tool run and structured run.
#include "Quib/providers/ModelProvider.h"
#include "Quib/providers/ProviderRules.h"
#include "Quib/providers/ProviderUnavailable.h"

namespace quib {

using Chat = Requests::Chat::Get;
using Messages = Requests::Messages::Create;

ToolRunResult ModelProvider::runWithTools(const std::optional<std::string>& system,
                                          const std::vector<Chat::Message>& messages,
                                          const std::optional<std::vector<Chat::Tool>>& tools,
                                          std::int64_t maxTokens, float temperature,
                                          const std::optional<std::string>& model, LLMProvider provider,
                                          const Logger&) const {
  std::string chosen = chatModel(model, provider);
  std::int64_t limit = withThinkingFloor(maxTokens, chosen);
  CallMetrics metrics(*settings_.metrics, chosen);

  switch (provider) {
    case LLMProvider::local: {
      ToolRunResult result;
      LocalInference::Generation generation{system, messages, tools, chosen, utilitySampling(limit), {}, std::nullopt};
      result.text = trimmed(generateLocally(generation, &result.toolCalls, nullptr));
      return result;
    }
    case LLMProvider::tinker: {
      Messages request{.model = chosen, .system = system, .maxTokens = limit,
                       .temperature = static_cast<double>(temperature)};
      for (const auto& message : messages) {
        if (!message.content.empty() && message.role != "system") request.messages.push_back({message.role, message.content});
      }
      if (tools) {
        request.tools.emplace();
        for (const auto& tool : *tools) {
          if (tool.function.name.empty()) continue;
          request.tools->push_back({tool.function.name, tool.function.description,
                                    tool.function.parameters.value_or(JSONValue::object({}))});
        }
        request.toolChoice = Messages::ToolChoice{"auto", std::nullopt};
      }
      auto answer = client(provider).request(request);
      ToolRunResult result{answer.text(), {}};
      for (const auto& block : answer.toolUses()) {
        if (!block.name || block.name->empty()) continue;
        result.toolCalls.push_back({*block.name, block.input ? block.input->jsonString() : "{}"});
      }
      return result;
    }
    case LLMProvider::mistral: {
      Chat request{.model = chosen,
                   .maxTokens = limit,
                   .temperature = static_cast<double>(temperature),
                   .topP = temperature == 0 ? 1.0 : static_cast<double>(0.9f),
                   .stream = false,
                   .tools = tools,
                   .reasoningEffort = ModelConfig::reasoningEffort(chosen)};
      if (system && !system->empty()) request.messages.push_back({"system", std::nullopt, *system});
      request.messages.insert(request.messages.end(), messages.begin(), messages.end());
      auto answer = client(provider).request(request);
      ToolRunResult result;
      if (answer.choices.empty()) return result;
      const auto& message = answer.choices.front().message;
      result.text = message.content;
      for (const auto& call : message.toolCalls.value_or(std::vector<Chat::ToolCall>{})) {
        if (!call.function || call.function->name.empty()) continue;
        result.toolCalls.push_back({call.function->name, call.function->arguments});
      }
      return result;
    }
  }
  throw ProviderUnavailable::localNotBuilt();
}

ModelProvider::StructuredAnswer ModelProvider::structuredObject(
    const std::string& prompt, const std::optional<std::string>& systemPrompt, const std::string& toolName,
    const std::optional<std::string>& toolDescription, const JSONValue& schema, std::optional<std::int64_t> maxTokens,
    LLMProvider provider, const Logger&) const {
  std::string chosen = config().utilityModel(provider);
  std::int64_t limit = maxTokens.value_or(128);
  CallMetrics metrics(*settings_.metrics, chosen);
  if (provider == LLMProvider::local && !localUtilityEnabled(settings_.environment())) {
    throw ProviderUnavailable::utilityDisabled(LLMProvider::local);
  }

  if (provider == LLMProvider::tinker && !ModelConfig::accepts(chosen, LLMProvider::mistral)) {
    Messages request{.model = chosen,
                     .system = systemPrompt,
                     .messages = {{"user", withNoThinkSuffix(prompt, chosen)}},
                     .maxTokens = withThinkingFloor(limit, chosen),
                     .temperature = 0.0,
                     .tools = std::vector<Messages::Tool>{{toolName, toolDescription, schema}},
                     .toolChoice = Messages::ToolChoice{"tool", toolName}};
    auto answer = client(provider).request(request);
    auto use = answer.toolUse();
    if (!use || !use->input) throw NetworkError::invalidResponse();
    return {platform::json::encode(*use->input), usageOf(answer.usage)};
  }

  std::string instruction = "Respond with ONLY a single JSON object for `" + toolName + "`" +
                            (toolDescription ? " (" + *toolDescription + ")" : "") +
                            " that matches this JSON schema exactly. No prose, no code fences, no explanations.\n"
                            "Schema: " +
                            schema.jsonString();
  std::string system = (systemPrompt ? *systemPrompt + "\n\n" : "") + instruction;
  std::string answer;
  Chat::Usage usage{0, 0, 0};
  if (provider == LLMProvider::local) {
    LocalInference::Generation generation{
        system, {{"user", std::nullopt, prompt}}, std::nullopt, chosen, utilitySampling(limit), {}, std::nullopt};
    answer = trimmed(generateLocally(generation, nullptr, nullptr));
  } else {
    Chat request{.model = chosen,
                 .messages = {{"system", std::nullopt, system}, {"user", std::nullopt, prompt}},
                 .maxTokens = limit,
                 .temperature = 0.0,
                 .topP = 1.0,
                 .stream = false,
                 .reasoningEffort = ModelConfig::reasoningEffort(chosen)};
    auto result = client(LLMProvider::mistral).request(request);
    if (!result.choices.empty()) answer = result.choices.front().message.content;
    usage = result.usage;
  }
  auto open = answer.find('{');
  auto close = answer.rfind('}');
  if (open == std::string::npos || close == std::string::npos || open >= close) throw NetworkError::invalidResponse();
  return {answer.substr(open, close - open + 1), usage};
}

}  // namespace quib
