// Vector operations shared across the system: batched squared distances,
// nearest-centroid assignment, product-quantisation distance tables and
// batched k-means, plus plain CPU kernels (strided dot products and
// differences, squared Euclidean distances) and a spectral distance.
//
// Everything here is a free function without shared state, callable from any
// thread. Array operations take the device to run on; on this machine both
// devices compute on the CPU. Limits (ranks, sizes, strides) are checked and
// reported with std::invalid_argument.
#pragma once

#include <cstdint>
#include <vector>

#include "array/Array.h"

namespace embedder::vectorops {

enum class Device { cpu, gpu };

/// The device for vector work: the CPU when BREVANT_VECTOROPS_DEVICE is "cpu"
/// in any letter case, else the GPU. Read once, at first use.
Device recommendedDevice();
/// The rule behind recommendedDevice for one value of the variable.
Device deviceFor(const char* environmentValue);

/// Squared Euclidean distance of every row of a [..., n, d] to every row of
/// b [..., m, d]: [..., n, m], never negative.
nd::Array pairwiseSquaredDistances(const nd::Array& a, const nd::Array& b, Device device);

struct NearestCentroids {
  nd::Array codes;             // [..., n], index of the nearest centroid
  nd::Array squaredDistances;  // [..., n]
};
NearestCentroids nearestCentroids(const nd::Array& points, const nd::Array& centroids, Device device);

/// Euclidean (not squared) distance of each query sub-vector [M, dsub] to
/// each centroid of its codebook [M, K, dsub]: [M, K].
nd::Array centroidDistanceTable(const nd::Array& query, const nd::Array& codebooks, Device device);

struct KMeansResult {
  nd::Array centroids;         // [B, k, d]
  nd::Array codes;             // [B, n]
  nd::Array squaredDistances;  // [B, n]
};
/// Lloyd's algorithm on B problems at once (points [B, n, d]), seeded by
/// k-means++ for k ≤ 64 and by distinct random points above; stops when no
/// centroid moved by `tolerance` or more, or after maxIterations. Empty
/// clusters keep their centroid. Requires 1 ≤ k ≤ n, maxIterations ≥ 0.
KMeansResult kmeans(const nd::Array& points, std::int64_t k, int maxIterations, float tolerance, Device device);

// --- CPU kernels -----------------------------------------------------------
/// result = Σ a[i·strideA] · b[i·strideB] for i < n.
void vDSP_dotpr(const std::vector<float>& a, std::int64_t strideA, const std::vector<float>& b, std::int64_t strideB,
                float& result, std::int64_t n);
void vDSP_dotprD(const std::vector<double>& a, std::int64_t strideA, const std::vector<double>& b,
                 std::int64_t strideB, double& result, std::int64_t n);
/// out[i·strideOut] = a[i·strideA] − b[i·strideB] for i < n.
void vDSP_vsubD(const std::vector<double>& a, std::int64_t strideA, const std::vector<double>& b, std::int64_t strideB,
                std::vector<double>& out, std::int64_t strideOut, std::int64_t n);
/// Σ (a[i] − b[i])² for i < n; 0 for n ≤ 0.
float squaredEuclidean(const float* a, const float* b, std::int64_t n) noexcept;
/// The same over two arrays of equal length.
float squaredEuclidean(const std::vector<float>& a, const std::vector<float>& b);

/// Magnitudes of the first min(N/2 + 1, bins) discrete Fourier bins.
std::vector<float> dftMagnitude(const std::vector<float>& signal, std::int64_t bins);
/// Mean absolute difference of the two magnitude spectra over their common
/// bins; 0 when there are none.
float spectralDistance(const std::vector<float>& a, const std::vector<float>& b, std::int64_t bins);

}  // namespace embedder::vectorops
