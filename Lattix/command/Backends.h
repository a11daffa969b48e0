// The choice of the memory service's embedding and graph-extraction back
// ends from the command's options, the on-device runtime and the provider
// keys. Neither choice fails: an unusable one falls back to one that works,
// with a log line that names the reason.
//
// Embedding runs on this machine when --use-mlx is given, or when no vendor
// key is set and the configured model is already on this machine; both need
// the array backend to compute. On-device graph extraction is not available
// in this build and takes its fallback.
#pragma once

#include "Lattix/command/LattixOptions.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/providers/extraction/GraphExtractorGate.h"

#include <memory>

namespace lattix {

struct Backends {
  Backends() = delete;

  // The embedding provider; logs which one to a new "lattix" logger.
  static std::shared_ptr<EmbeddingProviding> makeEmbeddingProvider(const LattixOptions& options);

  // The extraction gate over the chosen graph extractor, its switch restored
  // from the data directory's "graph-extractor" file; logs the choice to a
  // new "lattix" logger.
  // REQUIRES: the data directory was configured.
  static std::shared_ptr<GraphExtractorGate> makeGraphExtractor(const LattixOptions& options);
};

}  // namespace lattix
