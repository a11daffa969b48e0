#include "Lattix/testing/ClusteredPartitions.h"

#include <random>

namespace lattix::testing {

std::vector<Partition> partitionsNear(const std::string& documentId, int seed, int count, float spread,
                                      std::size_t dim) {
  std::mt19937 engine(static_cast<unsigned>(seed));
  std::uniform_real_distribution<float> centre(-1, 1);
  std::normal_distribution<float> noise(0.0f, spread);
  std::vector<float> middle(dim);
  for (auto& x : middle) x = centre(engine);
  std::vector<Partition> partitions;
  for (int i = 0; i < count; ++i) {
    Partition p;
    p.id = documentId + "#" + std::to_string(i);
    p.documentId = documentId;
    p.embedding = middle;
    for (auto& x : p.embedding) x += noise(engine);
    partitions.push_back(std::move(p));
  }
  return partitions;
}

}  // namespace lattix::testing
