// Embedding texts through the outside vendor's embeddings API when no
// embedding provider is at hand (the database's search of a query text).
// Stateless; each call uses a client of its own.
#pragma once

#include "Lattix/logging/LattixLogger.h"
#include "Lattix/records/EmbeddingData.h"
#include "Lattix/providers/vendor/NetworkService.h"

#include <string>
#include <vector>

namespace lattix {

class StandaloneGeneration {
 public:
  StandaloneGeneration() = delete;

  // One record per returned vector, in the reply's order, with the index
  // the reply gives ("mistral-embed", float encoding). Throws the client's
  // errors unchanged.
  static std::vector<EmbeddingData> runAPIEmbedding(const std::vector<std::string>& texts, const LattixLogger& logger);
  // The same through a given client.
  static std::vector<EmbeddingData> runAPIEmbedding(const std::vector<std::string>& texts,
                                                    const NetworkService& service);
};

}  // namespace lattix
