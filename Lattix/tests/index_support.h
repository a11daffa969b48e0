// Partitions for index tests: a document's vectors scattered around one
// centre, so documents form clusters a search can tell apart.
#pragma once

#include "Lattix/index/Partition.h"

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace lattix::testing {

// `count` partitions of `documentId` ("<id>#0", "<id>#1", ...), each a
// `dim`-wide vector: the centre `seed` picks plus normal noise of standard
// deviation `spread`. The same arguments give the same vectors.
inline std::vector<Partition> partitionsNear(const std::string& documentId, int seed, int count, float spread,
                                             std::size_t dim = 32) {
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
