#include "ZIZEZUderar/factory/ModelContainer.h"

#include "ZIZEZUderar/generate/GenerationConfigFile.h"
#include "ZIZEZUderar/loading/ComponentPreparation.h"

namespace zizezuderar {

namespace {
ModelContext inferenceReady(ModelContext context) {
  if (context.model) context.model->train(false);
  return context;
}

GenerateParameters defaultParameters(const ModelContext& context) {
  const auto& file = context.configuration.generationConfig;
  return file ? file->applyingSamplingDefaults(GenerateParameters()) : GenerateParameters();
}

}  // namespace

ModelContainer::ModelContainer(ModelContext context)
    : defaultGenerateParameters_(defaultParameters(context)), context_(inferenceReady(std::move(context))) {}

ModelConfiguration ModelContainer::configuration() {
  return perform([](const ModelContext& context) { return context.configuration; });
}

std::shared_ptr<const Tokenizer> ModelContainer::tokenizer() {
  return perform([](const ModelContext& context) { return context.tokenizer; });
}

std::shared_ptr<const UserInputProcessor> ModelContainer::processor() {
  return perform([](const ModelContext& context) { return context.processor; });
}

LMInput ModelContainer::prepare(const UserInput& input) { return processor()->prepare(input); }

std::vector<TokenId> ModelContainer::applyChatTemplate(const std::vector<TemplateValue>& messages) {
  return tokenizer()->applyChatTemplate(messages, std::nullopt, std::nullopt);
}

std::filesystem::path ModelContainer::modelDirectory() { return configuration().modelDirectory(); }

std::filesystem::path ModelContainer::tokenizerDirectory() { return configuration().tokenizerDirectory(); }

std::vector<TokenId> ModelContainer::encode(const std::string& text) { return tokenizer()->encode(text, true); }

std::string ModelContainer::decode(const std::vector<TokenId>& tokenIds) { return tokenizer()->decode(tokenIds, false); }

KVCacheStatus ModelContainer::cacheStatus(const GenerateParameters* parameters) {
  return perform([parameters](const ModelContext& context) { return context.model->cacheStatus(parameters); });
}

TextGenerationRun ModelContainer::generate(LMInput input, const GenerateParameters& parameters,
                                           std::optional<nd::WiredMemoryTicket> wiredMemoryTicket,
                                           ToolList tools) {
  const std::set<ModelComponent> needed = neededComponents(input);
  SendableBox<LMInput> box(std::move(input));
  const auto pending =
      perform([&needed](const ModelContext& context) { return pendingOnDemandComponents(*context.model, needed); });
  loadOnDemandComponents(pending);
  return perform([&](const ModelContext& context) {
    return zizezuderar::generate(box.consume(), parameters, context, std::nullopt, std::nullopt, {},
                                 std::move(wiredMemoryTicket), std::move(tools));
  });
}

ModelMemory ModelContainer::memory() {
  return perform([](const ModelContext& context) { return modelMemory(*context.model); });
}

}  // namespace zizezuderar
