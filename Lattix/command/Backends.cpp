#include "Lattix/command/Backends.h"

#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/ProviderKeyStore.h"
#include "Lattix/logging/ServiceLogging.h"
#include "Lattix/providers/embedding/EmbeddingModelProvider.h"
#include "Lattix/providers/embedding/MLXEmbeddingModelProvider.h"
#include "array/Backend.h"
#include "embedder/BrevantEmbedder.h"
#include "Lattix/providers/extraction/ExtractorSwitchFile.h"
#include "Lattix/providers/extraction/KeywordGraphExtractionProvider.h"
#include "Lattix/providers/extraction/MLXGraphExtractionProvider.h"
#include "Lattix/providers/extraction/MistralGraphExtractionProvider.h"
#include "Lattix/providers/vendor/NetworkService.h"

#include <spdlog/logger.h>

#include <cstddef>

namespace lattix {
namespace {

// The longest document text an extraction model is shown, in characters.
constexpr std::size_t maxInputChars = 3000;

}  // namespace

std::shared_ptr<EmbeddingProviding> Backends::makeEmbeddingProvider(const LattixOptions& options) {
  auto logger = serviceLogger("lattix");
  const auto modelsHome = kyr::KyrHome::resolved(kyr::KyrHome::processEnvironment()).huggingFaceHome();
  bool onDevice = options.useMLX;
  if (!onDevice) {
    // Without a vendor key, a model already on this machine embeds instead
    // of refusing every call.
    const auto key = kyr::ProviderKeyStore::process().value(kyr::ProviderKeyStore::mistralAPIKey);
    if ((!key || key->empty()) && embedder::hasLocalModel(options.mlxModel, modelsHome)) {
      logger->info("Embedding backend: no MISTRAL_API_KEY, but {} is on this machine", options.mlxModel);
      onDevice = true;
    }
  }
  if (onDevice) {
    if (!nd::backendAvailable()) {
      logger->warn("Embedding backend: on-device embedding requested but the array backend cannot compute here. "
                   "Falling back to Mistral API.");
    } else {
      try {
        auto provider = std::make_shared<MLXEmbeddingModelProvider>(options.mlxModel, modelsHome);
        logger->info("Embedding backend: on-device ({}), snapshots under {}", options.mlxModel, modelsHome.string());
        return provider;
      } catch (const std::invalid_argument& refused) {
        logger->error("Embedding backend: --mlx-model: {}. Falling back to Mistral API.", refused.what());
      }
    }
  }
  logger->info("Embedding backend: Mistral API (mistral-embed)");
  return std::make_shared<EmbeddingModelProvider>(logger);
}

std::shared_ptr<GraphExtractorGate> Backends::makeGraphExtractor(const LattixOptions& options) {
  auto logger = serviceLogger("lattix");
  auto gate = [&](GraphExtractorGate::Backend backend, std::shared_ptr<GraphExtracting> inner,
                  std::optional<std::string> model) {
    GraphExtractorGate::Configuration configuration;
    configuration.inner = inner ? std::move(inner) : std::make_shared<KeywordGraphExtractionProvider>();
    configuration.backend = backend;
    configuration.model = std::move(model);
    configuration.keywords = std::make_shared<KeywordGraphExtractionProvider>();
    configuration.switchFile = extractorSwitchFile(logger);
    configuration.logger = logger;
    return std::make_shared<GraphExtractorGate>(std::move(configuration));
  };
  auto keyword = [&] { return gate(GraphExtractorGate::Backend::keyword, nullptr, std::nullopt); };

  if (options.noGraphExtraction) {
    logger->info("Graph extraction: disabled — keyword entities only");
    return keyword();
  }
  if (options.graphBackend == "mistral") {
    auto& keys = kyr::ProviderKeyStore::process();
    const auto key = keys.value(kyr::ProviderKeyStore::mistralAPIKey);
    if (!key || key->empty()) {
      if (!keys.isFileBacked()) {
        logger->warn(
            "Graph extraction: Mistral backend requested but MISTRAL_API_KEY is not set — falling back to keyword "
            "extraction.");
        return keyword();
      }
      logger->warn("Graph extraction: no Mistral key yet in KYR_HOME/keys — extraction starts once one is saved.");
    }
    logger->info("Graph extraction: Mistral API ({})", options.graphMistralModel);
    auto mistral = std::make_shared<MistralGraphExtractionProvider>(
        options.graphMistralModel, maxInputChars, NetworkService(logger));
    return gate(GraphExtractorGate::Backend::mistral, std::move(mistral), options.graphMistralModel);
  }
  if (options.graphBackend == "mlx") {
    if (nd::backendAvailable()) {
      const auto modelsHome = kyr::KyrHome::resolved(kyr::KyrHome::processEnvironment()).huggingFaceHome();
      logger->info("Graph extraction: on-device ({}), snapshots under {}", options.graphModel, modelsHome.string());
      auto onDevice = std::make_shared<MLXGraphExtractionProvider>(options.graphModel, modelsHome, maxInputChars);
      return gate(GraphExtractorGate::Backend::mlx, std::move(onDevice), options.graphModel);
    }
    // The array backend cannot compute here: no extraction model can run.
    logger->warn(
        "Graph extraction: on-device extraction requested but the array backend cannot compute here. Falling back "
        "to keyword extraction; use --graph-backend mistral for API extraction.");
    return keyword();
  }
  logger->info("Graph extraction: keyword backend");
  return keyword();
}

}  // namespace lattix
