#include "embedder/BrevantLLM.h"

#include <thread>

#include "TextLM/factory/LLMModelFactory.h"
#include "embedder/HubTokenizerLoader.h"

namespace embedder {

BrevantLLM::BrevantLLM(std::string modelId, HubDownloader downloader)
    : modelId_(std::move(modelId)), downloader_(std::move(downloader)) {}

std::shared_ptr<zizezuderar::ModelContainer> BrevantLLM::loadedContainer() {
  std::shared_ptr<Load> load;
  {
    std::lock_guard guard(lock_);
    if (loaded_) return loaded_;
    if (!loading_) {
      loading_ = std::make_shared<Load>(std::async(std::launch::async, [modelId = modelId_, downloader = downloader_] {
                   return textlm::LLMModelFactory::shared()->loadContainer(
                       downloader, HubTokenizerLoader(), zizezuderar::ModelConfiguration::hub(modelId, "main"), false);
                 }).share());
    }
    load = loading_;
  }
  try {
    auto container = load->get();
    std::lock_guard guard(lock_);
    if (loading_ == load) {
      loaded_ = container;
      loading_.reset();
    }
    return container;
  } catch (...) {
    std::lock_guard guard(lock_);
    if (loading_ == load) loading_.reset();
    throw;
  }
}

void BrevantLLM::warmup() { loadedContainer(); }

std::shared_ptr<zizezuderar::EventStream<std::string>> BrevantLLM::generate(const std::string& prompt,
                                                                            std::int64_t maxTokens) {
  auto container = loadedContainer();
  zizezuderar::LMInput input = container->prepare(zizezuderar::UserInput(prompt));
  zizezuderar::GenerateParameters parameters;
  parameters.maxTokens = maxTokens;
  parameters.temperature = 0.6f;
  parameters.topP = 1.0f;
  auto run = container->generate(std::move(input), parameters);
  auto text = std::make_shared<zizezuderar::EventStream<std::string>>();
  std::thread([events = std::move(run.stream), text] {
    while (auto event = events->next()) {
      if (auto chunk = event->chunk()) text->yield(std::move(*chunk));
    }
    text->finish();
  }).detach();
  return text;
}

}  // namespace embedder
