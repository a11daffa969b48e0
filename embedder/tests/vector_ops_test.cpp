// Distances, nearest centroids, k-means and the CPU vector kernels.
#include "embedder/vectorops/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "array/Ops.h"
#include "array/Random.h"

namespace embedder::vectorops {
namespace {

std::vector<float> values(const nd::Array& a) { return a.astype(nd::Dtype::float32).toVector<float>(); }

TEST(VectorOps, DeviceChoiceFollowsTheVariable) {
  for (const char* cpu : {"cpu", "CPU", "cPu"}) EXPECT_EQ(deviceFor(cpu), Device::cpu) << cpu;
  for (const char* gpu : {"gpu", "", "metal", " cpu"}) EXPECT_EQ(deviceFor(gpu), Device::gpu) << gpu;
  EXPECT_EQ(deviceFor(nullptr), Device::gpu);
}

TEST(VectorOps, DistancesNearestCentroidsAndTables) {
  const nd::Array points = nd::fromVector(std::vector<float>{0, 0, 3, 4, 1000.1f, 1000.1f}, {3, 2});
  const nd::Array distances = pairwiseSquaredDistances(points, points, Device::cpu);
  const auto d = values(distances);
  EXPECT_EQ(distances.shape(), (nd::Shape{3, 3}));
  for (float value : d) EXPECT_GE(value, 0.0f);
  EXPECT_NEAR(d[1], 25.0f, 1e-4);

  const nd::Array centroids = nd::fromVector(std::vector<float>{0, 0, 3, 3}, {2, 2});
  const auto nearest = nearestCentroids(points, centroids, Device::cpu);
  EXPECT_EQ(nearest.codes.astype(nd::Dtype::int32).toVector<int>(), (std::vector<int>{0, 1, 1}));
  EXPECT_NEAR(values(nearest.squaredDistances)[1], 1.0f, 1e-5);

  // One sub-space, a sub-vector at distance 3 from centroid 0: 3, not 9.
  const nd::Array table = centroidDistanceTable(nd::fromVector(std::vector<float>{3, 0}, {1, 2}),
                                                nd::fromVector(std::vector<float>{0, 0, 3, 0}, {1, 2, 2}), Device::cpu);
  EXPECT_EQ(table.shape(), (nd::Shape{1, 2}));
  EXPECT_NEAR(values(table)[0], 3.0f, 1e-5);
  EXPECT_NEAR(values(table)[1], 0.0f, 1e-3);
}

TEST(VectorOps, KMeansFindsSeparatedClustersInEveryProblem) {
  // Two problems of three tight groups each.
  std::vector<float> data;
  const float centres[2][3][2] = {{{0, 0}, {10, 0}, {0, 10}}, {{-5, -5}, {5, 5}, {20, 20}}};
  for (int b = 0; b < 2; ++b)
    for (int i = 0; i < 30; ++i)
      for (int j = 0; j < 2; ++j) data.push_back(centres[b][i % 3][j] + 0.01f * static_cast<float>(i / 3 - 5));
  const nd::Array points = nd::fromVector(data, {2, 30, 2});
  const auto result = kmeans(points, 3, 20, 0.001f, Device::cpu);
  EXPECT_EQ(result.centroids.shape(), (nd::Shape{2, 3, 2}));
  EXPECT_EQ(result.codes.shape(), (nd::Shape{2, 30}));
  for (float distance : values(result.squaredDistances)) EXPECT_LT(distance, 0.01f);
  const auto codes = result.codes.astype(nd::Dtype::int32).toVector<int>();
  for (int b = 0; b < 2; ++b) {
    std::set<int> used;
    for (int i = 0; i < 30; ++i) {
      used.insert(codes[b * 30 + i]);
      EXPECT_EQ(codes[b * 30 + i], codes[b * 30 + i % 3]) << "same group, same cluster";
    }
    EXPECT_EQ(used.size(), 3u);
  }

  const auto single = kmeans(points, 1, 1, 0.001f, Device::cpu);
  EXPECT_TRUE(nd::allClose(single.centroids, nd::mean(points, nd::Axes{1}, true), 1e-4, 1e-4));

  // Zero iterations: the seeds are the answer, every point of k = n a seed.
  const nd::Array few = nd::fromVector(std::vector<float>{0, 1, 2, 3, 4}, {1, 5, 1});
  const auto seeds = kmeans(few, 5, 0, 0.001f, Device::cpu);
  auto seeded = values(seeds.centroids);
  std::sort(seeded.begin(), seeded.end());
  EXPECT_EQ(seeded, (std::vector<float>{0, 1, 2, 3, 4}));
  for (float distance : values(seeds.squaredDistances)) EXPECT_EQ(distance, 0.0f);

  // Above 64 clusters the seeds are distinct rows.
  const nd::Array many = nd::reshape(nd::arange(0, 100, 1, nd::Dtype::float32), {1, 100, 1});
  auto distinct = values(kmeans(many, 65, 0, 0.001f, Device::cpu).centroids);
  EXPECT_EQ(std::set<float>(distinct.begin(), distinct.end()).size(), 65u);

  EXPECT_THROW(kmeans(points, 31, 5, 0.001f, Device::cpu), std::invalid_argument);
  EXPECT_THROW(kmeans(points, 0, 5, 0.001f, Device::cpu), std::invalid_argument);
  EXPECT_THROW(kmeans(nd::ones({3, 2}), 1, 5, 0.001f, Device::cpu), std::invalid_argument);
}

TEST(VectorOps, CpuKernelsAndSpectralDistance) {
  std::vector<float> a(19), b(19);
  for (int i = 0; i < 19; ++i) {
    a[i] = static_cast<float>(i);
    b[i] = static_cast<float>(2 * i + 1);
  }
  float dot = -1;
  vDSP_dotpr(a, 1, b, 1, dot, 19);
  float expected = 0;
  for (int i = 0; i < 19; ++i) expected += a[i] * b[i];
  EXPECT_FLOAT_EQ(dot, expected);
  vDSP_dotpr(a, 2, b, 3, dot, 4);
  EXPECT_FLOAT_EQ(dot, 0 * 1 + 2 * 7 + 4 * 13 + 6 * 19);
  vDSP_dotpr(a, 1, b, 1, dot, 0);
  EXPECT_EQ(dot, 0);
  EXPECT_THROW(vDSP_dotpr(a, 5, b, 1, dot, 5), std::invalid_argument);

  double dotD = 7;
  vDSP_dotprD({1, 2, 3}, 1, {4, 5, 6}, 1, dotD, 3);
  EXPECT_EQ(dotD, 32);
  vDSP_dotprD({1}, 1, {1}, 1, dotD, 0);
  EXPECT_EQ(dotD, 0);

  std::vector<double> out{9, 9, 9};
  vDSP_vsubD({5}, 1, {2}, 1, out, 1, 1);
  EXPECT_EQ(out, (std::vector<double>{3, 9, 9}));
  vDSP_vsubD({5, 6}, 1, {1, 1}, 1, out, 2, 2);
  EXPECT_EQ(out, (std::vector<double>{4, 9, 5}));

  EXPECT_FLOAT_EQ(squaredEuclidean(a, b), [&] {
    float s = 0;
    for (int i = 0; i < 19; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
  }());
  EXPECT_EQ(squaredEuclidean(a.data(), b.data(), -1), 0.0f);
  EXPECT_THROW(squaredEuclidean(a, std::vector<float>{1}), std::invalid_argument);

  const auto flat = dftMagnitude({1, 1, 1, 1}, 8);
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_NEAR(flat[0], 4.0f, 1e-6);
  EXPECT_NEAR(flat[1], 0.0f, 1e-6);
  EXPECT_NEAR(flat[2], 0.0f, 1e-6);
  EXPECT_EQ(dftMagnitude({1, 1, 1, 1}, 2).size(), 2u);
  EXPECT_TRUE(dftMagnitude({}, 4).empty());
  EXPECT_EQ(spectralDistance(a, a, 8), 0.0f);
  EXPECT_EQ(spectralDistance(a, b, 0), 0.0f);
  EXPECT_GT(spectralDistance(a, b, 8), 0.0f);
}

}  // namespace
}  // namespace embedder::vectorops
