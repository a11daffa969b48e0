#include "Quib/local/LocalRunner.h"

#include "Quib/local/LocalBackend.h"
#include "Quib/local/LocalMessageMapper.h"
#include "Quib/providers/ProviderUnavailable.h"
#include "TextLM/factory/LLMModelFactory.h"
#include "ZIZEZUderar/factory/ModelContainer.h"
#include "ZIZEZUderar/toolcalls/JSONToolCallParsers.h"
#include "embedder/HubTokenizerLoader.h"

#include <cmath>

namespace quib {
namespace {

std::string argumentsText(const zizezuderar::ToolCall& call) {
  nlohmann::json arguments = nlohmann::json::object();
  for (const auto& [name, value] : call.function.arguments) arguments[name] = value.sendableValue();
  try {
    return arguments.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

// The calls written as "<tool_call>{...}</tool_call>" in `text`, in order.
std::vector<zizezuderar::ToolCall> textToolCalls(const std::string& text) {
  static const std::string open = "<tool_call>";
  static const std::string close = "</tool_call>";
  const zizezuderar::JSONToolCallParser parser(open, close, false);
  std::vector<zizezuderar::ToolCall> calls;
  for (auto start = text.find(open); start != std::string::npos; start = text.find(open, start)) {
    const auto end = text.find(close, start + open.size());
    if (end == std::string::npos) break;
    if (auto call = parser.parsePayload(std::string_view(text).substr(start + open.size(), end - start - open.size()))) {
      calls.push_back(std::move(*call));
    }
    start = end + close.size();
  }
  return calls;
}

zizezuderar::GenerateParameters parametersFor(const LocalSampling& sampling) {
  zizezuderar::GenerateParameters parameters;
  parameters.maxTokens = sampling.maxTokens;
  parameters.kvBits = sampling.kvBits;
  parameters.kvGroupSize = sampling.kvGroupSize;
  parameters.quantizedKVStart = sampling.quantizedKVStart;
  parameters.temperature = sampling.temperature;
  parameters.topP = sampling.topP;
  parameters.topK = 0;
  parameters.minP = 0;
  if (sampling.repetitionPenalty != 1.0f) parameters.repetitionPenalty = sampling.repetitionPenalty;
  parameters.repetitionContextSize = sampling.repetitionContextSize;
  parameters.seed = sampling.seed;
  return parameters;
}

zizezuderar::UserInput userInput(const LocalInference::Generation& generation,
                                 const std::vector<nlohmann::json>& toolSpecs) {
  const auto mapped = LocalMessageMapper::conversation(generation.system, generation.messages, generation.tools);
  std::vector<zizezuderar::ChatMessage> chat{{"system", mapped.system, {}, {}, {}}};
  for (const auto& turn : mapped.turns) chat.push_back({turn.isUser ? "user" : "assistant", turn.text, {}, {}, {}});
  zizezuderar::UserInput input{zizezuderar::UserInput::Prompt(std::move(chat))};
  if (!toolSpecs.empty()) input.tools = toolSpecs;
  return input;
}

}  // namespace

std::string_view LocalState::name() const noexcept {
  switch (kind) {
    case Kind::loading:
      return "loading";
    case Kind::ready:
      return "ready";
    case Kind::failed:
      return "failed";
    case Kind::cold:
      return "cold";
  }
  return "cold";
}

LocalRunner::LocalRunner(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<LocalModelStore> models,
                         EnvironmentSource environment, std::shared_ptr<const zizezuderar::TokenizerLoader> tokenizers)
    : logger_(std::move(logger)),
      models_(std::move(models)),
      environment_(std::move(environment)),
      tokenizers_(tokenizers ? std::move(tokenizers) : std::make_shared<embedder::HubTokenizerLoader>()) {}

LocalRunner::~LocalRunner() {
  std::vector<std::jthread> loaders;
  {
    const std::lock_guard guard(lock_);
    loaders.swap(loaders_);
  }
}

std::optional<std::string> LocalRunner::backendFailure() const {
  const std::lock_guard guard(lock_);
  return backendFailure_;
}

LocalState LocalRunner::state() const {
  const std::lock_guard guard(lock_);
  if (loadFailure_) return {LocalState::Kind::failed, 0, {}, *loadFailure_};
  if (!current_) return {};
  if (current_->container.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return {LocalState::Kind::loading, progress_, current_->modelID, {}};
  }
  return {LocalState::Kind::ready, 0, current_->modelID, {}};
}

void LocalRunner::warm(const std::string& modelID) {
  try {
    ensureLoaded(modelID);
  } catch (const std::exception& error) {
    logger_->error("[local] warm {} failed: {}", modelID, error.what());
  }
}

void LocalRunner::warmInBackground(const std::string& modelID) {
  const std::lock_guard guard(lock_);
  loaders_.emplace_back([this, modelID] { warm(modelID); });
}

std::shared_ptr<zizezuderar::ModelContainer> LocalRunner::ensureLoaded(const std::string& modelID) {
  const auto failure = LocalBackend::failure(environment_());
  {
    const std::lock_guard guard(lock_);
    backendFailure_ = failure;
  }
  if (failure) throw ProviderUnavailable::localFailed(*failure);
  try {
    return load(modelID);
  } catch (const ProviderUnavailable&) {
    throw;
  } catch (const std::exception& error) {
    throw ProviderUnavailable::localFailed(error.what());
  }
}

std::shared_ptr<zizezuderar::ModelContainer> LocalRunner::load(const std::string& modelID) {
  std::shared_future<std::shared_ptr<zizezuderar::ModelContainer>> container;
  {
    const std::lock_guard guard(lock_);
    if (!current_ || current_->modelID != modelID || loadFailure_) {
      // Ids reach the store's folders only once they passed its rule.
      LocalModelStoreError::validated(modelID);
      loadFailure_.reset();
      progress_ = 0;
      logger_->info("[local] loading {}", modelID);
      auto progress = [this, modelID](const hub::Progress& report) {
        const std::lock_guard guard(lock_);
        if (current_ && current_->modelID == modelID && std::isfinite(report.fractionCompleted())) {
          progress_ = std::max(progress_, report.fractionCompleted());
        }
      };
      auto promise = std::make_shared<std::promise<std::shared_ptr<zizezuderar::ModelContainer>>>();
      current_ = Load{modelID, promise->get_future().share()};
      loaders_.emplace_back([this, modelID, progress, promise] {
        try {
          promise->set_value(textlm::LLMModelFactory::shared()->loadContainer(
              *models_, *tokenizers_, zizezuderar::ModelConfiguration::hub(modelID), false,
              zizezuderar::LoadProgressHandlers::downloadOnly(progress)));
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      });
    }
    container = current_->container;
  }
  try {
    return container.get();
  } catch (const std::exception& error) {
    const std::lock_guard guard(lock_);
    if (current_ && current_->modelID == modelID) {
      loadFailure_ = error.what();
      current_.reset();
      logger_->error("[local] loading {} failed: {}", modelID, error.what());
    }
    throw;
  }
}

void LocalRunner::stream(const Generation& generation, const std::function<void(const Event&)>& onEvent,
                         std::stop_token stop) {
  const auto container = ensureLoaded(generation.modelID);
  std::vector<nlohmann::json> toolSpecs;
  if (generation.tools) {
    for (const auto& tool : *generation.tools) toolSpecs.push_back(LocalMessageMapper::toolSpec(tool));
  }
  auto input = container->prepare(userInput(generation, toolSpecs));
  auto run = container->generate(std::move(input), parametersFor(generation.sampling));
  const std::stop_callback cancelOnStop(stop, [events = run.stream] { events->cancel(); });

  std::string answer;
  while (auto event = run.stream->next()) {
    if (stop.stop_requested()) break;
    if (auto chunk = event->chunk()) {
      answer += *chunk;
      onEvent({Event::Kind::text, std::move(*chunk), {}, {}});
    } else if (auto call = event->toolCall()) {
      onEvent({Event::Kind::toolCall, call->function.name, argumentsText(*call), {}});
    } else if (auto rejected = event->rejectedToolCall()) {
      answer += rejected->rawTextPreview;
    }
  }
  if (stop.stop_requested()) {
    run.stream->cancel();
    return;
  }
  run.task.value();
  for (const auto& call : textToolCalls(answer)) {
    onEvent({Event::Kind::toolCall, call.function.name, argumentsText(call), {}});
  }
}

}  // namespace quib
