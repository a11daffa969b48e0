#include "Lattix/providers/embedding/StandaloneGeneration.h"

namespace lattix {

std::vector<EmbeddingData> StandaloneGeneration::runAPIEmbedding(const std::vector<std::string>& texts,
                                                                 const LattixLogger& logger) {
  return runAPIEmbedding(texts, NetworkService(logger.base()));
}

std::vector<EmbeddingData> StandaloneGeneration::runAPIEmbedding(const std::vector<std::string>& texts,
                                                                 const NetworkService& service) {
  const auto result = service.request(Requests::Embedding::Get{texts, "mistral-embed", "float"});
  std::vector<EmbeddingData> records;
  records.reserve(result.data.size());
  for (const auto& item : result.data) {
    records.push_back({"embedding", EmbeddingOutput::floats(item.embedding), item.index});
  }
  return records;
}

}  // namespace lattix
