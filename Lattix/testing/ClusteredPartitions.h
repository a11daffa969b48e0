// Partitions for index tests: a document's vectors scattered around one
// centre, so documents form clusters a search can tell apart.
#pragma once

#include "Lattix/index/Partition.h"

#include <cstddef>
#include <string>
#include <vector>

namespace lattix::testing {

// `count` partitions of `documentId` ("<id>#0", "<id>#1", ...), each a
// `dim`-wide vector: the centre `seed` picks plus normal noise of standard
// deviation `spread`. The same arguments give the same vectors.
std::vector<Partition> partitionsNear(const std::string& documentId, int seed, int count, float spread,
                                      std::size_t dim = 32);

}  // namespace lattix::testing
