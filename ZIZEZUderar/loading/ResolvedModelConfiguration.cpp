#include "ZIZEZUderar/loading/ResolvedModelConfiguration.h"

#include <utility>

namespace zizezuderar {

ResolvedModelConfiguration ResolvedModelConfiguration::make(
    std::filesystem::path modelDirectory, std::filesystem::path tokenizerDirectory, std::string name,
    std::string defaultPrompt, std::set<std::string> extraEOSTokens, std::optional<std::set<std::string>> stopStrings,
    std::set<std::int64_t> eosTokenIds, std::optional<ToolCallFormat> toolCallFormat,
    std::shared_ptr<const ReasoningConfig> reasoningConfig, std::shared_ptr<const MessageGenerator> messageGenerator,
    std::shared_ptr<const GenerationConfigFile> generationConfig, WeightFileSelection weightFileSelection,
    std::set<ModelComponent> excludedComponents) {
  ResolvedModelConfiguration configuration;
  configuration.modelDirectory = std::move(modelDirectory);
  configuration.tokenizerDirectory = std::move(tokenizerDirectory);
  configuration.name = std::move(name);
  configuration.defaultPrompt = std::move(defaultPrompt);
  configuration.stopStrings = stopStrings ? std::move(*stopStrings) : extraEOSTokens;
  configuration.extraEOSTokens = std::move(extraEOSTokens);
  configuration.eosTokenIds = std::move(eosTokenIds);
  configuration.toolCallFormat = toolCallFormat;
  configuration.reasoningConfig = std::move(reasoningConfig);
  configuration.messageGenerator = std::move(messageGenerator);
  configuration.generationConfig = std::move(generationConfig);
  configuration.weightFileSelection = weightFileSelection;
  configuration.excludedComponents = std::move(excludedComponents);
  return configuration;
}

ResolvedModelConfiguration ResolvedModelConfiguration::fromDirectory(const std::filesystem::path& directory) {
  // A trailing separator would leave an empty last component.
  const std::filesystem::path folder = directory.has_filename() ? directory : directory.parent_path();
  ResolvedModelConfiguration configuration;
  configuration.modelDirectory = directory;
  configuration.tokenizerDirectory = directory;
  configuration.name = folder.parent_path().filename().string() + "/" + folder.filename().string();
  return configuration;
}

}  // namespace zizezuderar
