// The chat service's one door to language models.
//
// Every model call names its provider (mistral, tinker or local). Hosted
// calls go through one NetworkService per vendor (plain, utility, tool and
// structured runs) or read the vendor's server-sent events (streamed runs);
// on-device calls go to the LocalInference runner the router was given. The
// router picks the model, applies the output floor of thinking models and
// Mistral's reasoning effort, and counts and times every non-streamed call
// ("provider.llm_requests_total" by model, "provider.llm_request_duration").
// No call is retried or sent to another provider.
//
// Calls block the calling thread until the answer is complete; a streamed
// run returns at once with a DeltaStream fed by its own thread. While the
// calling thread has an egress refusal bound (VendorEgress), every vendor
// call fails with ProviderUnavailable::egressRefused before anything is
// sent, streamed ones included.
//
// Thread-safety: the router holds no mutable state; any number of threads
// may run calls at once. Each call logs through the logger it is given.
#pragma once

#include "Quib/providers/ChatCompletionChoice.h"
#include "Quib/providers/ChatWire.h"
#include "Quib/providers/DeltaStream.h"
#include "Quib/providers/JSONValue.h"
#include "Quib/providers/LLMProvider.h"
#include "Quib/providers/LocalInference.h"
#include "Quib/providers/MessagesWire.h"
#include "Quib/providers/ModelConfig.h"
#include "Quib/providers/Metrics.h"
#include "Quib/providers/NetworkService.h"
#include "http/client/Request.h"
#include "platform/json/Json.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace spdlog {
class logger;
}

namespace quib {

// The generation settings of a chat turn.
struct ChatGenerationParameters {
  std::int64_t maxTokens = 512;
  float temperature = 0.7f;
  float topP = 0.9f;
  float repetitionPenalty = 1.0f;
  std::int64_t repetitionContextSize = 20;
  std::optional<std::int64_t> kvBits{};
  std::int64_t kvGroupSize = 64;
  std::int64_t quantizedKVStart = 0;
};

// The prompt of a chat turn: plain text, message dictionaries (JSON objects
// with "role" and "content"), or chat messages.
using Prompt = std::variant<std::string, std::vector<nlohmann::json>, std::vector<Requests::Chat::Get::Message>>;

// One message of a hosted stream's conversation.
using HostedMessage = Requests::Messages::Create::Message;

struct ChatRunResult {
  std::vector<ChatCompletionChoice> choices;
  Requests::Chat::Get::Usage usage;
  std::optional<LocalOrlanzaDiagnostics> orlanza;
};

struct UtilityRunResult {
  std::optional<std::string> content;
  Requests::Chat::Get::Usage usage;
};

struct ToolRunResult {
  struct ToolCall {
    std::string name;
    std::string arguments;  // compact JSON text
  };
  std::string text;
  std::vector<ToolCall> toolCalls;
};

template <class T>
struct StructuredRunResult {
  T value;
  Requests::Chat::Get::Usage usage;
};

class ModelProvider {
 public:
  using Logger = std::shared_ptr<spdlog::logger>;

  static constexpr const char* requestsCounter = "provider.llm_requests_total";
  static constexpr const char* durationTimer = "provider.llm_request_duration";

  // Where the router's outside world is: vendor addresses, vendor keys (the
  // store must outlive the router), settings, metrics (must outlive it too).
  struct Settings {
    VendorEndpoints endpoints;
    const kyr::ProviderKeyStore* keys;
    EnvironmentSource environment;
    Metrics* metrics;

    // The running process's: addresses and settings from its environment,
    // keys from the process-wide key store, and `metrics`.
    static Settings process(Metrics& metrics);
  };

  // A router with `local` as its on-device runner (none: on-device calls
  // fail with ProviderUnavailable::localNotBuilt).
  ModelProvider(Logger logger, std::shared_ptr<LocalInference> local, Settings settings);

  // The plain chat run: one choice answering the conversation of `prompt`.
  ChatRunResult run(const Prompt& prompt, const ChatGenerationParameters& parameters,
                    std::optional<std::int64_t> maxTokens, const std::optional<std::string>& model,
                    LLMProvider provider, const std::vector<RetrievedPartition>& retrieved,
                    const std::optional<LocalTurnContext>& turn, const Logger& logger) const;

  // The utility run: one text answering one prompt. `background` work may
  // run on the device only while QUIB_LOCAL_UTILITY is on.
  UtilityRunResult run(const std::string& prompt, const std::optional<std::string>& systemPrompt,
                       std::optional<std::int64_t> maxTokens, std::optional<float> temperature,
                       const std::optional<std::string>& model, LLMProvider provider, bool background,
                       const Logger& logger) const;

  // Offers `tools` to the model; returns its text and the calls it made.
  ToolRunResult runWithTools(const std::optional<std::string>& system,
                             const std::vector<Requests::Chat::Get::Message>& messages,
                             const std::optional<std::vector<Requests::Chat::Get::Tool>>& tools,
                             std::int64_t maxTokens, float temperature, const std::optional<std::string>& model,
                             LLMProvider provider, const Logger& logger) const;

  // Asks the utility model for one JSON object matching `schema` and reads
  // it as T. Throws NetworkError::invalidResponse when the answer holds no
  // object, and the JSON reader's error when it is not a T.
  template <class T>
  StructuredRunResult<T> runStructured(const std::string& prompt, const std::optional<std::string>& systemPrompt,
                                       const std::string& toolName, const std::optional<std::string>& toolDescription,
                                       const JSONValue& schema, std::optional<std::int64_t> maxTokens,
                                       LLMProvider provider, const Logger& logger) const {
    auto answer = structuredObject(prompt, systemPrompt, toolName, toolDescription, schema, maxTokens, provider, logger);
    return {platform::json::decode<T>(answer.objectText), answer.usage};
  }

  // The streamed chat run. Throws at once for a missing vendor key or a body
  // that cannot be written; every later failure ends the stream.
  DeltaStream runStream(const Prompt& prompt, const ChatGenerationParameters& parameters,
                        const std::optional<std::string>& model, LLMProvider provider,
                        const std::vector<RetrievedPartition>& retrieved, const std::optional<LocalTurnContext>& turn,
                        const Logger& logger) const;

  // A streamed Mistral run of `messages` (any system message in them) with
  // `model` as given.
  DeltaStream runStreamMistral(const std::vector<HostedMessage>& messages, const ChatGenerationParameters& parameters,
                               const std::string& model, const Logger& logger) const;

 private:
  struct StructuredAnswer {
    std::string objectText;
    Requests::Chat::Get::Usage usage;
  };

  // Records the request metrics of one call when it ends, however it ends.
  class CallMetrics {
   public:
    CallMetrics(Metrics& metrics, std::string model);
    ~CallMetrics();

   private:
    Metrics& metrics_;
    std::string model_;
    std::chrono::steady_clock::time_point start_;
  };

  StructuredAnswer structuredObject(const std::string& prompt, const std::optional<std::string>& systemPrompt,
                                    const std::string& toolName, const std::optional<std::string>& toolDescription,
                                    const JSONValue& schema, std::optional<std::int64_t> maxTokens,
                                    LLMProvider provider, const Logger& logger) const;

  const NetworkService& client(LLMProvider provider) const;
  ModelConfig config() const;
  std::string chatModel(const std::optional<std::string>& model, LLMProvider provider) const;
  // Runs one on-device generation to its end; the text pieces joined.
  std::string generateLocally(const LocalInference::Generation& generation, std::vector<ToolRunResult::ToolCall>* toolCalls,
                              std::optional<LocalOrlanzaDiagnostics>* orlanza) const;
  DeltaStream sseStream(http::Request request, bool mistral, const Logger& logger) const;

  Logger logger_;
  std::shared_ptr<LocalInference> local_;
  Settings settings_;
  std::map<BaseEndpoint, NetworkService> hosted_;
};

}  // namespace quib
