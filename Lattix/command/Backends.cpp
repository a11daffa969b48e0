#include "Lattix/command/Backends.h"

#include "Kyr/trust/ProviderKeyStore.h"
#include "Lattix/logging/ServiceLogging.h"
#include "Lattix/providers/embedding/EmbeddingModelProvider.h"

#include <spdlog/logger.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace lattix {

std::string_view GraphExtractorChoice::backendName() const noexcept {
  switch (backend) {
    case Backend::mlx: return "mlx";
    case Backend::mistral: return "mistral";
    case Backend::keyword: return "keyword";
  }
  return "keyword";
}

bool Backends::onDeviceRuntimeAvailable() noexcept { return false; }

std::shared_ptr<EmbeddingProviding> Backends::makeEmbeddingProvider(const LattixOptions& options) {
  auto logger = serviceLogger("lattix");
  if (options.useMLX) {
    logger->warn(
        "Embedding backend: MLX requested but this build has no Metal kernel library (default.metallib) — MLX would "
        "abort the process. Falling back to Mistral API.");
  }
  logger->info("Embedding backend: Mistral API (mistral-embed)");
  return std::make_shared<EmbeddingModelProvider>(logger);
}

double Backends::idleReleaseSeconds() {
  constexpr double fallback = 300;
  const char* text = std::getenv("LATTIX_EXTRACTOR_IDLE_SECONDS");
  if (text == nullptr) return fallback;
  const std::string_view value(text);
  double seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (error != std::errc() || end != value.data() + value.size() || value.empty()) return fallback;
  return seconds;
}

GraphExtractorChoice Backends::chooseGraphExtractor(const LattixOptions& options) {
  auto logger = serviceLogger("lattix");
  const GraphExtractorChoice keyword{GraphExtractorChoice::Backend::keyword, std::nullopt};
  if (options.noGraphExtraction) {
    logger->info("Graph extraction: disabled — keyword entities only");
    return keyword;
  }
  if (options.graphBackend == "mistral") {
    auto& keys = kyr::ProviderKeyStore::process();
    const auto key = keys.value(kyr::ProviderKeyStore::mistralAPIKey);
    if (!key || key->empty()) {
      if (!keys.isFileBacked()) {
        logger->warn(
            "Graph extraction: Mistral backend requested but MISTRAL_API_KEY is not set — falling back to keyword "
            "extraction.");
        return keyword;
      }
      logger->warn("Graph extraction: no Mistral key yet in KYR_HOME/keys — extraction starts once one is saved.");
    }
    logger->info("Graph extraction: Mistral API ({})", options.graphMistralModel);
    return GraphExtractorChoice{GraphExtractorChoice::Backend::mistral, options.graphMistralModel};
  }
  if (options.graphBackend == "mlx") {
    if (!onDeviceRuntimeAvailable()) {
      logger->warn(
          "Graph extraction: MLX requested but this build has no Metal kernel library (default.metallib) — MLX would "
          "abort the process on first use. Falling back to keyword extraction; use --graph-backend mistral for API "
          "extraction, or rebuild Brevant with its metallib step.");
      return keyword;
    }
    const double idle = idleReleaseSeconds();
    const long long wholeSeconds =
        std::isfinite(idle) && std::fabs(idle) < 9e18 ? static_cast<long long>(std::trunc(idle)) : 0;
    logger->info("Graph extraction: MLX ({}), one reading at a time, released after {} s idle", options.graphModel,
                 wholeSeconds);
    return GraphExtractorChoice{GraphExtractorChoice::Backend::mlx, options.graphModel};
  }
  logger->info("Graph extraction: keyword backend");
  return keyword;
}

}  // namespace lattix
