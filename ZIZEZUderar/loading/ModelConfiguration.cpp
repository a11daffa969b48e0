#include "ZIZEZUderar/loading/ModelConfiguration.h"

#include "platform/unicode/CharacterCategory.h"

namespace zizezuderar {

ModelConfigurationError ModelConfigurationError::unresolvedModelDirectory(const std::string& id) {
  return {Kind::unresolvedModelDirectory, id,
          "Model configuration '" + id + "' has not been resolved to a local directory."};
}

ModelConfigurationError ModelConfigurationError::unresolvedTokenizerDirectory(const std::string& id) {
  return {Kind::unresolvedTokenizerDirectory, id,
          "Tokenizer source '" + id + "' has not been resolved to a local directory."};
}

ModelConfigurationError ModelConfigurationError::invalidModelSubdirectory(const std::string& subdirectory) {
  return {Kind::invalidModelSubdirectory, subdirectory,
          "Model subdirectory '" + subdirectory +
              "' must be a canonical repository-relative path without traversal, control, or glob characters."};
}

ModelConfiguration ModelConfiguration::hub(std::string id, std::string revision) {
  ModelConfiguration configuration;
  configuration.id = HubRepository{std::move(id), std::move(revision)};
  return configuration;
}

ModelConfiguration ModelConfiguration::directory(std::filesystem::path path) {
  ModelConfiguration configuration;
  configuration.id = LocalDirectory{std::move(path)};
  return configuration;
}

std::string ModelConfiguration::name() const {
  if (const auto* repository = std::get_if<HubRepository>(&id)) return repository->id;
  return ResolvedModelConfiguration::fromDirectory(std::get<LocalDirectory>(id).path).name;
}

std::optional<std::string> ModelConfiguration::normalizedModelSubdirectory() const {
  if (!modelSubdirectory) return std::nullopt;
  const std::string& text = *modelSubdirectory;
  const auto refuse = [&text] { return ModelConfigurationError::invalidModelSubdirectory(text); };
  if (text.empty() || text.front() == '/') throw refuse();
  std::size_t begin = 0;
  while (true) {
    const std::size_t slash = text.find('/', begin);
    const std::string piece = text.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
    if (piece.empty() || piece == "." || piece == "..") throw refuse();
    if (slash == std::string::npos) break;
    begin = slash + 1;
  }
  if (text.find_first_of("\\*?[]{}") != std::string::npos) throw refuse();
  for (const auto& codePoint : platform::unicode::codePoints(text)) {
    if (codePoint.value < 0 || platform::unicode::isControlOrFormat(codePoint.value)) throw refuse();
  }
  return text;
}

std::filesystem::path ModelConfiguration::appendingModelSubdirectory(const std::filesystem::path& base) const {
  const std::optional<std::string> subdirectory = normalizedModelSubdirectory();
  if (!subdirectory) return base;
  return base / *subdirectory / "";
}

std::filesystem::path ModelConfiguration::modelDirectory() const {
  if (const auto* repository = std::get_if<HubRepository>(&id)) {
    throw ModelConfigurationError::unresolvedModelDirectory(repository->id);
  }
  return appendingModelSubdirectory(std::get<LocalDirectory>(id).path);
}

std::filesystem::path ModelConfiguration::tokenizerDirectory() const {
  if (!tokenizerSource) return modelDirectory();
  if (const auto* folder = std::get_if<TokenizerSource::Directory>(&tokenizerSource->location)) return folder->path;
  throw ModelConfigurationError::unresolvedTokenizerDirectory(
      std::get<TokenizerSource::Repository>(tokenizerSource->location).id);
}

std::set<std::string> ModelConfiguration::effectiveStopStrings() const {
  return stopStrings ? *stopStrings : extraEOSTokens;
}

ResolvedModelConfiguration ModelConfiguration::resolved(const std::filesystem::path& modelDirectory,
                                                        const std::filesystem::path& tokenizerDirectory) const {
  return ResolvedModelConfiguration::make(modelDirectory, tokenizerDirectory, name(), defaultPrompt, extraEOSTokens,
                                          effectiveStopStrings(), eosTokenIds, toolCallFormat, reasoningConfig,
                                          messageGenerator, generationConfig, weightFileSelection,
                                          excludedComponents);
}

bool ModelConfiguration::operator==(const ModelConfiguration& other) const {
  // The carried settings are shared immutable values: the same value is
  // the same setting. Message generators are compared by presence only.
  const bool sameGenerator = static_cast<bool>(messageGenerator) == static_cast<bool>(other.messageGenerator);
  return id == other.id && modelSubdirectory == other.modelSubdirectory && tokenizerSource == other.tokenizerSource &&
         defaultPrompt == other.defaultPrompt && extraEOSTokens == other.extraEOSTokens &&
         stopStrings == other.stopStrings && eosTokenIds == other.eosTokenIds &&
         toolCallFormat == other.toolCallFormat && reasoningConfig == other.reasoningConfig &&
         weightFileSelection == other.weightFileSelection && excludedComponents == other.excludedComponents &&
         generationConfig == other.generationConfig && sameGenerator;
}

}  // namespace zizezuderar
