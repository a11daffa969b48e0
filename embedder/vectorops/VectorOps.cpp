#include "embedder/vectorops/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

#include "array/Ops.h"

namespace embedder::vectorops {

using nd::Array;

Device deviceFor(const char* environmentValue) {
  if (!environmentValue) return Device::gpu;
  std::string value(environmentValue);
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value == "cpu" ? Device::cpu : Device::gpu;
}

Device recommendedDevice() {
  static const Device device = deviceFor(std::getenv("BREVANT_VECTOROPS_DEVICE"));
  return device;
}

Array pairwiseSquaredDistances(const Array& a, const Array& b, Device) {
  const Array aa = nd::sum(a * a, nd::Axes{-1}, true);
  const Array bb = nd::swapAxes(nd::sum(b * b, nd::Axes{-1}, true), -1, -2);
  const Array ab = nd::matmul(a, nd::swapAxes(b, -1, -2));
  return nd::maximum(aa + bb - 2.0 * ab, nd::scalar(0.0, a.dtype()));
}

NearestCentroids nearestCentroids(const Array& points, const Array& centroids, Device device) {
  const Array distances = pairwiseSquaredDistances(points, centroids, device);
  return {nd::argmin(distances, -1), nd::min(distances, -1)};
}

Array centroidDistanceTable(const Array& query, const Array& codebooks, Device device) {
  return nd::sqrt(nd::squeeze(pairwiseSquaredDistances(nd::expandDims(query, 1), codebooks, device), 1));
}

namespace {

std::mt19937_64& osSeededGenerator() {
  thread_local std::mt19937_64 generator(std::random_device{}());
  return generator;
}

Array gatherRows(const Array& points, const Array& indices) {
  // indices [B, r] → [B, r, d]
  const nd::Shape shape{points.dim(0), indices.dim(1), points.dim(2)};
  return nd::takeAlongAxis(points, nd::broadcastTo(nd::expandDims(indices, 2), shape), 1);
}

Array distinctRandomSeeds(const Array& points, std::int64_t k) {
  const std::int64_t problems = points.dim(0), n = points.dim(1);
  std::vector<std::int32_t> chosen;
  chosen.reserve(static_cast<std::size_t>(problems * k));
  auto& generator = osSeededGenerator();
  for (std::int64_t b = 0; b < problems; ++b) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(i);
    for (std::int64_t i = 0; i + 1 < n; ++i) {
      std::uniform_int_distribution<std::int64_t> pick(i, n - 1);
      std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(pick(generator))]);
    }
    chosen.insert(chosen.end(), order.begin(), order.begin() + k);
  }
  return gatherRows(points, nd::fromVector(chosen, {problems, k}).astype(nd::Dtype::int64));
}

Array kmeansPlusPlusSeeds(const Array& points, std::int64_t k) {
  const std::int64_t problems = points.dim(0), n = points.dim(1);
  auto& generator = osSeededGenerator();
  std::vector<std::int64_t> first(static_cast<std::size_t>(problems));
  std::uniform_int_distribution<std::int64_t> anyPoint(0, n - 1);
  for (auto& index : first) index = anyPoint(generator);
  Array seeds = gatherRows(points, nd::fromVector(first, {problems, 1}));
  std::optional<Array> nearest;
  std::uniform_real_distribution<float> uniform(1.1920929e-7f, 1.0f);
  for (std::int64_t step = 1; step < k; ++step) {
    const Array last = nd::sliceAxis(seeds, 1, step - 1, step);  // [B, 1, d]
    const Array distances = nd::sum(nd::square(points - last), nd::Axes{-1});
    nearest = nearest ? nd::minimum(*nearest, distances) : distances;
    std::vector<float> noise(static_cast<std::size_t>(problems * n));
    for (float& u : noise) u = uniform(generator);
    const Array gumbel = -nd::log(-nd::log(nd::fromVector(noise, {problems, n})));
    const Array index = nd::argmax(nd::log(*nearest) + gumbel, -1).astype(nd::Dtype::int64);
    seeds = nd::concatenate({seeds, gatherRows(points, nd::reshape(index, {problems, 1}))}, 1);
  }
  return seeds;
}

}  // namespace

KMeansResult kmeans(const Array& points, std::int64_t k, int maxIterations, float tolerance, Device device) {
  if (points.ndim() != 3) throw std::invalid_argument("kmeans needs points of shape [B, n, d]");
  const std::int64_t n = points.dim(1);
  if (k < 1 || k > n || k > INT32_MAX) throw std::invalid_argument("kmeans needs 1 <= k <= n");
  if (maxIterations < 0) throw std::invalid_argument("kmeans needs maxIterations >= 0");

  const Array data = points.astype(nd::Dtype::float32);
  Array centroids = k > 64 ? distinctRandomSeeds(data, k) : kmeansPlusPlusSeeds(data, k);
  const Array clusterIds = nd::arange(k, nd::Dtype::int32);
  for (int iteration = 0; iteration < maxIterations; ++iteration) {
    const Array assignment = nd::argmin(pairwiseSquaredDistances(data, centroids, device), -1);
    const Array oneHot = nd::equal(nd::expandDims(assignment.astype(nd::Dtype::int32), -1), clusterIds)
                             .astype(nd::Dtype::float32);
    const Array counts = nd::sum(oneHot, nd::Axes{1});
    const Array sums = nd::matmul(nd::swapAxes(oneHot, -1, -2), data);
    const Array means = sums / nd::expandDims(nd::maximum(counts, nd::scalar(1.0, nd::Dtype::float32)), -1);
    const Array moved = nd::where(nd::expandDims(nd::equal(counts, nd::scalar(0.0, nd::Dtype::float32)), -1),
                                  centroids, means);
    const float shift = nd::max(nd::sum(nd::square(moved - centroids), nd::Axes{-1})).item<float>();
    centroids = moved;
    if (shift < tolerance * tolerance) break;
  }
  auto [codes, squaredDistances] = nearestCentroids(data, centroids, device);
  nd::eval({centroids, codes, squaredDistances});
  return {centroids, codes, squaredDistances};
}

// --- CPU kernels -------------------------------------------------------------

namespace {
void checkStrided(std::size_t length, std::int64_t stride, std::int64_t n, const char* what) {
  if (n <= 0) return;
  if (stride < 0 || static_cast<std::size_t>((n - 1) * stride) >= length)
    throw std::invalid_argument(std::string(what) + ": the strided elements run past the array");
}
}  // namespace

void vDSP_dotpr(const std::vector<float>& a, std::int64_t strideA, const std::vector<float>& b, std::int64_t strideB,
                float& result, std::int64_t n) {
  if (n <= 0) {
    result = 0;
    return;
  }
  checkStrided(a.size(), strideA, n, "vDSP_dotpr");
  checkStrided(b.size(), strideB, n, "vDSP_dotpr");
  if (strideA == 1 && strideB == 1) {
    float partial[8] = {};
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
      for (int lane = 0; lane < 8; ++lane) partial[lane] += a[i + lane] * b[i + lane];
    float sum = 0;
    for (; i < n; ++i) sum += a[i] * b[i];
    for (float p : partial) sum += p;
    result = sum;
    return;
  }
  float sum = 0;
  for (std::int64_t i = 0; i < n; ++i) sum += a[i * strideA] * b[i * strideB];
  result = sum;
}

void vDSP_dotprD(const std::vector<double>& a, std::int64_t strideA, const std::vector<double>& b,
                 std::int64_t strideB, double& result, std::int64_t n) {
  result = 0;
  if (n <= 0) return;
  checkStrided(a.size(), strideA, n, "vDSP_dotprD");
  checkStrided(b.size(), strideB, n, "vDSP_dotprD");
  for (std::int64_t i = 0; i < n; ++i) result += a[i * strideA] * b[i * strideB];
}

void vDSP_vsubD(const std::vector<double>& a, std::int64_t strideA, const std::vector<double>& b, std::int64_t strideB,
                std::vector<double>& out, std::int64_t strideOut, std::int64_t n) {
  if (n <= 0) return;
  checkStrided(a.size(), strideA, n, "vDSP_vsubD");
  checkStrided(b.size(), strideB, n, "vDSP_vsubD");
  checkStrided(out.size(), strideOut, n, "vDSP_vsubD");
  for (std::int64_t i = 0; i < n; ++i) out[i * strideOut] = a[i * strideA] - b[i * strideB];
}

float squaredEuclidean(const float* a, const float* b, std::int64_t n) noexcept {
  if (n <= 0) return 0;
  float partial[8] = {};
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int lane = 0; lane < 8; ++lane) {
      const float d = a[i + lane] - b[i + lane];
      partial[lane] += d * d;
    }
  }
  float sum = 0;
  for (; i < n; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  for (float p : partial) sum += p;
  return sum;
}

float squaredEuclidean(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) throw std::invalid_argument("squaredEuclidean needs arrays of equal length");
  return squaredEuclidean(a.data(), b.data(), static_cast<std::int64_t>(a.size()));
}

std::vector<float> dftMagnitude(const std::vector<float>& signal, std::int64_t bins) {
  if (bins < 0) throw std::invalid_argument("dftMagnitude needs bins >= 0");
  const auto n = static_cast<std::int64_t>(signal.size());
  if (n == 0 || bins == 0) return {};
  const std::int64_t count = std::min(n / 2 + 1, bins);
  std::vector<float> magnitudes(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const double omega = (static_cast<double>(i) * (-2.0 * std::numbers::pi)) / static_cast<double>(n);
    double re = 0, im = 0;
    for (std::int64_t j = 0; j < n; ++j) {
      re += std::cos(omega * static_cast<double>(j)) * static_cast<double>(signal[j]);
      im += std::sin(omega * static_cast<double>(j)) * static_cast<double>(signal[j]);
    }
    magnitudes[i] = static_cast<float>(std::sqrt(re * re + im * im));
  }
  return magnitudes;
}

float spectralDistance(const std::vector<float>& a, const std::vector<float>& b, std::int64_t bins) {
  const auto ma = dftMagnitude(a, bins);
  const auto mb = dftMagnitude(b, bins);
  const std::size_t common = std::min({ma.size(), mb.size(), static_cast<std::size_t>(bins)});
  if (common == 0) return 0;
  float total = 0;
  for (std::size_t i = 0; i < common; ++i) total += std::abs(ma[i] - mb[i]);
  return total / static_cast<float>(common);
}

}  // namespace embedder::vectorops
