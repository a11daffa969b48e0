// k-means over contiguous float points, as the product quantiser trains
// its codebooks. Points are `count` × `dim` floats, point after point.
#pragma once

#include "Lattix/index/RandomSource.h"

#include <cstddef>
#include <span>
#include <vector>

namespace lattix::detail {

// Centroids as `count` × `dim` floats.
struct Centroids {
  std::size_t count = 0;
  std::vector<float> flat;
};

// The index of the centroid nearest to `point` among `centroidCount`
// centroids of `dim` floats each (squared Euclidean; the
// lowest index on ties) and its squared distance.
std::pair<std::size_t, float> nearestCentroid(const float* point, const float* centroids, std::size_t centroidCount,
                                              std::size_t dim);

// k-means++ seeding: the first seed uniformly, each further one drawn in
// proportion to the squared distance to the nearest seed so far.
// REQUIRES: count >= 1, k >= 1.
Centroids seedPlusPlus(std::span<const float> points, std::size_t count, std::size_t dim, std::size_t k,
                       RandomSource& random);

// Lloyd iterations from k-means++ seeds, at most `iterations` of them,
// stopping when no centroid moves by 1e-6 or more (squared). A cluster
// that loses all members is reseeded with a random point. Fewer points than
// k: every point is its own centroid.
Centroids kmeans(std::span<const float> points, std::size_t count, std::size_t dim, std::size_t k,
                 int iterations, RandomSource& random);

// The same for several independent point sets (one per sub-vector position)
// iterated together: every set takes a step until the largest squared shift
// over all of them falls below `squaredTolerance`; a cluster that loses all
// members keeps its centroid. REQUIRES: every set holds at least k points.
std::vector<Centroids> kmeansTogether(const std::vector<std::vector<float>>& pointSets, std::size_t count,
                                      std::size_t dim, std::size_t k, int iterations, float squaredTolerance,
                                      RandomSource& random);

}  // namespace lattix::detail
