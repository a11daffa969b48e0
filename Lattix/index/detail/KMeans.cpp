#include "Lattix/index/detail/KMeans.h"

#include "Lattix/index/VectorKernels.h"

#include <algorithm>
#include <limits>

namespace lattix::detail {
namespace {

// Assigns every point to its nearest centroid.
std::vector<std::size_t> assign(std::span<const float> points, std::size_t count, std::size_t dim,
                                const Centroids& centroids) {
  std::vector<std::size_t> members(count);
  for (std::size_t i = 0; i < count; ++i) members[i] = nearestCentroid(points.data() + i * dim, centroids.flat.data(), centroids.count, dim).first;
  return members;
}

// The means of the clusters; empty clusters are reported through `empty`
// and left at their previous position.
Centroids means(std::span<const float> points, std::size_t count, std::size_t dim, const Centroids& previous,
                const std::vector<std::size_t>& members, std::vector<std::size_t>& empty) {
  Centroids next{previous.count, std::vector<float>(previous.flat.size(), 0.0f)};
  std::vector<std::size_t> sizes(previous.count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const auto cluster = members[i];
    ++sizes[cluster];
    float* sum = next.flat.data() + cluster * dim;
    const float* point = points.data() + i * dim;
    for (std::size_t j = 0; j < dim; ++j) sum[j] += point[j];
  }
  for (std::size_t c = 0; c < previous.count; ++c) {
    float* centroid = next.flat.data() + c * dim;
    if (sizes[c] == 0) {
      empty.push_back(c);
      std::copy_n(previous.flat.data() + c * dim, dim, centroid);
      continue;
    }
    const float scale = 1.0f / static_cast<float>(sizes[c]);
    for (std::size_t j = 0; j < dim; ++j) centroid[j] *= scale;
  }
  return next;
}

float largestShift(const Centroids& before, const Centroids& after, std::size_t dim) {
  float shift = 0;
  for (std::size_t c = 0; c < before.count; ++c) {
    shift = std::max(shift, squaredEuclidean(before.flat.data() + c * dim, after.flat.data() + c * dim, dim));
  }
  return shift;
}

}  // namespace

std::pair<std::size_t, float> nearestCentroid(const float* point, const float* centroids, std::size_t centroidCount,
                                              std::size_t dim) {
  std::size_t best = 0;
  float bestDistance = std::numeric_limits<float>::infinity();
  for (std::size_t c = 0; c < centroidCount; ++c) {
    const float distance = squaredEuclidean(point, centroids + c * dim, dim);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = c;
    }
  }
  return {best, bestDistance};
}

Centroids seedPlusPlus(std::span<const float> points, std::size_t count, std::size_t dim, std::size_t k,
                       RandomSource& random) {
  Centroids seeds{k, std::vector<float>(k * dim)};
  const auto copyPoint = [&](std::size_t point, std::size_t seed) {
    std::copy_n(points.data() + point * dim, dim, seeds.flat.data() + seed * dim);
  };
  copyPoint(random.index(count), 0);
  std::vector<float> nearest(count, std::numeric_limits<float>::infinity());
  for (std::size_t seed = 1; seed <= k; ++seed) {
    const float* latest = seeds.flat.data() + (seed - 1) * dim;
    double total = 0;
    for (std::size_t i = 0; i < count; ++i) {
      nearest[i] = std::min(nearest[i], squaredEuclidean(points.data() + i * dim, latest, dim));
      total += nearest[i];
    }
    if (seed == k) break;
    std::size_t chosen = random.index(count);  // the fallback
    if (total > 0) {
      const double target = random.below(total);
      double running = 0;
      for (std::size_t i = 0; i < count; ++i) {
        running += nearest[i];
        if (running >= target) {
          chosen = i;
          break;
        }
      }
    }
    copyPoint(chosen, seed);
  }
  return seeds;
}

Centroids kmeans(std::span<const float> points, std::size_t count, std::size_t dim, std::size_t k,
                 int iterations, RandomSource& random) {
  if (count < 1) return {};
  if (count < k) return {count, std::vector<float>(points.begin(), points.begin() + count * dim)};
  auto centroids = seedPlusPlus(points, count, dim, k, random);
  for (int iteration = 0; iteration < iterations; ++iteration) {
    const auto members = assign(points, count, dim, centroids);
    std::vector<std::size_t> empty;
    auto next = means(points, count, dim, centroids, members, empty);
    for (const auto cluster : empty) {
      std::copy_n(points.data() + random.index(count) * dim, dim, next.flat.data() + cluster * dim);
    }
    const float shift = largestShift(centroids, next, dim);
    centroids = std::move(next);
    if (shift < 1e-6f) break;
  }
  return centroids;
}

std::vector<Centroids> kmeansTogether(const std::vector<std::vector<float>>& pointSets, std::size_t count,
                                      std::size_t dim, std::size_t k, int iterations, float squaredTolerance,
                                      RandomSource& random) {
  std::vector<Centroids> centroids;
  for (const auto& points : pointSets) centroids.push_back(seedPlusPlus(points, count, dim, k, random));
  for (int iteration = 0; iteration < iterations; ++iteration) {
    float shift = 0;
    for (std::size_t set = 0; set < pointSets.size(); ++set) {
      const auto members = assign(pointSets[set], count, dim, centroids[set]);
      std::vector<std::size_t> empty;
      auto next = means(pointSets[set], count, dim, centroids[set], members, empty);
      shift = std::max(shift, largestShift(centroids[set], next, dim));
      centroids[set] = std::move(next);
    }
    if (shift < squaredTolerance) break;
  }
  return centroids;
}

}  // namespace lattix::detail
