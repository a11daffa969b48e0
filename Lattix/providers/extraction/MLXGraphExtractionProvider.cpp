#include "Lattix/providers/extraction/MLXGraphExtractionProvider.h"

#include "Lattix/providers/extraction/GraphExtractionParser.h"
#include "TextLM/factory/LLMModelFactory.h"
#include "ZIZEZUderar/session/ChatSession.h"
#include "array/Memory.h"
#include "embedder/HubDownloader.h"
#include "embedder/HubTokenizerLoader.h"
#include "platform/unicode/Graphemes.h"

#include <spdlog/logger.h>

#include <cstdlib>

namespace lattix {
namespace {

std::filesystem::path expandingHome(const std::string& path) {
  if (path.rfind("~/", 0) != 0) return path;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "") / path.substr(2);
}

}  // namespace

MLXGraphExtractionProvider::MLXGraphExtractionProvider(std::string modelId, std::filesystem::path modelsHome,
                                                       std::size_t maxInputChars, ExtractionPolicySource policy)
    : modelId_(std::move(modelId)),
      modelsHome_(std::move(modelsHome)),
      maxInputChars_(maxInputChars),
      policy_(std::move(policy)) {}

zizezuderar::ModelConfiguration MLXGraphExtractionProvider::configuration(const std::string& modelId) {
  if (modelId.rfind("/", 0) == 0 || modelId.rfind("~/", 0) == 0) {
    return zizezuderar::ModelConfiguration::directory(expandingHome(modelId));
  }
  const auto at = modelId.find('@');
  if (at != std::string::npos && at > 0 && at + 1 < modelId.size()) {
    return zizezuderar::ModelConfiguration::hub(modelId.substr(0, at), modelId.substr(at + 1));
  }
  return zizezuderar::ModelConfiguration::hub(modelId, "main");
}

std::shared_ptr<zizezuderar::ModelContainer> MLXGraphExtractionProvider::loadedModel(spdlog::logger& logger) {
  std::shared_ptr<Load> load;
  {
    std::lock_guard guard(lock_);
    if (!loading_) {
      loading_ = std::make_shared<Load>(std::async(std::launch::async, [this, &logger] {
                   logger.info("Loading MLX extraction model: {}", modelId_);
                   const embedder::HubDownloader downloader(modelsHome_);
                   const embedder::HubTokenizerLoader tokenizerLoader;
                   auto container = textlm::LLMModelFactory::shared()->loadContainer(
                       downloader, tokenizerLoader, configuration(modelId_), false);
                   logger.info("MLX extraction model ready: {}", modelId_);
                   return container;
                 }).share());
    }
    load = loading_;
  }
  try {
    return load->get();
  } catch (...) {
    std::lock_guard guard(lock_);
    if (loading_ == load) loading_.reset();
    throw;
  }
}

std::string MLXGraphExtractionProvider::reply(const std::string& instructions, const std::string& input,
                                              std::int64_t maxTokens, spdlog::logger& logger) {
  auto container = loadedModel(logger);
  zizezuderar::chat::ChatSessionOptions options;
  options.instructions = instructions;
  zizezuderar::GenerateParameters parameters;
  parameters.maxTokens = maxTokens;
  parameters.temperature = 0;
  parameters.topP = 1;
  parameters.topK = 0;
  parameters.minP = 0;
  options.generateParameters = parameters;
  zizezuderar::chat::ChatSession session(std::move(container), std::move(options));
  return session.respond(std::string(platform::unicode::firstGraphemes(input, maxInputChars_)));
}

GraphPayload MLXGraphExtractionProvider::extract(const std::vector<std::string>& texts, spdlog::logger& logger) {
  const ExtractionPolicy policy = policy_();
  std::string joined;
  for (const auto& text : texts) {
    if (&text != &texts.front()) joined.push_back(' ');
    joined += text;
  }
  return GraphExtractionParser::parse(reply(policy.effectiveSystemPrompt(), joined, extractionMaxTokens, logger),
                                      policy);
}

std::optional<std::string> MLXGraphExtractionProvider::respond(const std::string& instructions,
                                                               const std::string& input, std::int64_t maxTokens,
                                                               spdlog::logger& logger) {
  return reply(instructions, input, maxTokens, logger);
}

bool MLXGraphExtractionProvider::isModelLoaded() {
  std::lock_guard guard(lock_);
  return loading_ != nullptr;
}

bool MLXGraphExtractionProvider::releaseModel(spdlog::logger& logger) {
  std::shared_ptr<Load> load;
  {
    std::lock_guard guard(lock_);
    load = loading_;
  }
  if (!load) return false;
  load->wait();
  {
    std::lock_guard guard(lock_);
    if (loading_ != load) return false;
    loading_.reset();
  }
  nd::memory::clearCache();
  constexpr std::size_t megabyte = 1024 * 1024;
  logger.info("Released MLX extraction model: {} — MLX now holds {} MB active, {} MB cached", modelId_,
              nd::memory::activeMemory() / megabyte, nd::memory::cacheMemory() / megabyte);
  return true;
}

}  // namespace lattix
