// The choice of the memory service's embedding and graph-extraction back
// ends from the command's options, the on-device runtime and the provider
// keys. Neither choice fails: an unusable one falls back to one that works,
// with a log line that names the reason.
//
// This build has no on-device runtime (no on-device embedding or extraction
// model can run), so the on-device choices always take their fallbacks.
#pragma once

#include "Lattix/command/LattixOptions.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"

#include <memory>
#include <optional>
#include <string>

namespace lattix {

// Which graph extractor the service runs.
struct GraphExtractorChoice {
  enum class Backend { mlx, mistral, keyword };
  Backend backend = Backend::keyword;
  std::optional<std::string> model;

  // "mlx", "mistral" or "keyword".
  std::string_view backendName() const noexcept;
};

struct Backends {
  Backends() = delete;

  // Whether the on-device model runtime can run here.
  static bool onDeviceRuntimeAvailable() noexcept;

  // The embedding provider; logs which one to a new "lattix" logger.
  static std::shared_ptr<EmbeddingProviding> makeEmbeddingProvider(const LattixOptions& options);

  // The graph extractor to run; logs the choice to a new "lattix" logger.
  // Idle release in seconds as LATTIX_EXTRACTOR_IDLE_SECONDS gives it
  // (300 unless its whole value is a number).
  static GraphExtractorChoice chooseGraphExtractor(const LattixOptions& options);
  static double idleReleaseSeconds();
};

}  // namespace lattix
