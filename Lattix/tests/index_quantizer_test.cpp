#include "Lattix/index/PartitionQuantizer.h"
#include "Lattix/index/detail/KMeans.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lattix {
namespace {

// `count` vectors of `dim` components around `clusters` well separated centres.
std::vector<std::vector<float>> clustered(std::size_t count, std::size_t dim, std::size_t clusters,
                                          std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<std::vector<float>> centres(clusters, std::vector<float>(dim));
  for (auto& centre : centres) {
    for (auto& x : centre) x = std::uniform_real_distribution<float>(-1, 1)(engine);
  }
  std::vector<std::vector<float>> vectors;
  for (std::size_t i = 0; i < count; ++i) {
    auto v = centres[i % clusters];
    for (auto& x : v) x += noise(engine);
    vectors.push_back(std::move(v));
  }
  return vectors;
}

TEST(PartitionQuantizerTest, CodebookSizeRule) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
      {1, 2},    {77, 2},    {78, 2},     {116, 2},       {117, 2},       {155, 2},
      {156, 4},  {311, 4},   {312, 8},    {1000, 16},     {2555903, 32768}, {2555904, 65536},
      {1'000'000'000, 65536}};
  for (const auto& [count, size] : cases) EXPECT_EQ(PartitionQuantizer::codebookSizeFor(count), size) << count;
}

TEST(PartitionQuantizerTest, BatchedTrainingSettings) {
  using Settings = PartitionQuantizer::BatchedTrainingSettings;
  struct Case { const char* enabled; const char* product; bool on; std::int64_t minimum; };
  const std::vector<Case> cases = {
      {nullptr, nullptr, false, 4096}, {"1", nullptr, true, 4096}, {"true", "10", false, 10},
      {" 1", "", false, 4096},         {"1", "+100", true, 100},   {"1", "-5", true, -5},
      {"1", "12a", true, 4096},        {"1", " 7", true, 4096},    {"1", "99999999999999999999", true, 4096},
      {"1", "-9223372036854775808", true, INT64_MIN}, {"1", "+", true, 4096}};
  for (const auto& c : cases) {
    const auto settings = Settings::parse(c.enabled, c.product);
    EXPECT_EQ(settings.enabled, c.on) << (c.enabled ? c.enabled : "unset");
    EXPECT_EQ(settings.minVectorCentroidProduct, c.minimum) << (c.product ? c.product : "unset");
  }
  const auto on = Settings::parse("1", nullptr);
  EXPECT_FALSE(on.choosesBatched(511, PartitionQuantizer::codebookSizeFor(511)));  // 511 × 8 = 4088
  EXPECT_TRUE(on.choosesBatched(512, PartitionQuantizer::codebookSizeFor(512)));   // 512 × 8 = 4096
  EXPECT_FALSE(Settings::parse(nullptr, nullptr).choosesBatched(100000, 2048));
  EXPECT_TRUE(Settings::parse("1", "-1").choosesBatched(2, 2));
  EXPECT_FALSE(Settings::parse("1", "-1").choosesBatched(1, 2));  // fewer vectors than centroids
}

TEST(PartitionQuantizerTest, DegenerateTrainingSets) {
  RandomSource random(1);
  PartitionQuantizer empty;
  EXPECT_TRUE(empty.train({}, random).empty());
  EXPECT_FALSE(empty.adaptiveThreshold());
  EXPECT_EQ(empty.codebookSize(), 65536);

  struct Case { std::vector<std::vector<float>> vectors; std::size_t subvectorLength; std::size_t centroids; };
  std::vector<float> ramp(32);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  const std::vector<Case> cases = {
      {{ramp}, 2, 1},                              // one vector: its own centroid
      {std::vector<std::vector<float>>(100, ramp), 2, 2},  // all identical
      {std::vector<std::vector<float>>(5, std::vector<float>(8, 1.0f)), 0, 2},  // shorter than 16
  };
  for (const auto& c : cases) {
    PartitionQuantizer pq;
    const auto codes = pq.train(c.vectors, random);
    ASSERT_EQ(codes.size(), c.vectors.size());
    EXPECT_EQ(pq.subvectorLength(), c.subvectorLength);
    EXPECT_EQ(pq.positionCount(), 16u);
    EXPECT_EQ(pq.centroidCount(0), c.centroids);
    for (const auto& list : codes) EXPECT_EQ(list, std::vector<std::uint16_t>(16, 0));
    EXPECT_EQ(pq.adaptiveThreshold(), 8.0f);
  }
  PartitionQuantizer single;
  single.train({ramp}, random);
  EXPECT_EQ(std::vector<float>(single.centroid(3, 0).begin(), single.centroid(3, 0).end()), (std::vector<float>{6, 7}));
}

TEST(PartitionQuantizerTest, IgnoresComponentsBeyondSixteenSubvectors) {
  RandomSource random(2);
  auto vectors = clustered(200, 1000, 4, 3);
  PartitionQuantizer pq;
  const auto codes = pq.train(vectors, random);
  EXPECT_EQ(pq.subvectorLength(), 62u);
  // Components 992…999 take no part: changing them changes no code.
  for (auto& v : vectors) std::fill(v.begin() + 992, v.end(), 100.0f);
  PartitionQuantizer again;
  RandomSource same(2);
  EXPECT_EQ(again.train(vectors, same), codes);
}

TEST(PartitionQuantizerTest, SeededTrainingIsReproducibleAndReconstructsClusters) {
  const auto vectors = clustered(400, 64, 8, 4);
  PartitionQuantizer a, b;
  RandomSource first(9), second(9);
  const auto codes = a.train(vectors, first);
  EXPECT_EQ(b.train(vectors, second), codes);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.codebookSize(), 8);
  // Each vector is closest, through the table, to a vector of its own cluster.
  for (std::size_t q = 0; q < 16; ++q) {
    const auto table = a.buildDistanceTable(vectors[q]);
    std::size_t best = 0;
    float bestDistance = INFINITY;
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      if (i == q) continue;
      float distance = 0;
      for (std::size_t m = 0; m < 16; ++m) distance += table.at(m, codes[i][m]);
      if (distance < bestDistance) bestDistance = distance, best = i;
    }
    EXPECT_EQ(best % 8, q % 8);
  }
  EXPECT_GE(*a.adaptiveThreshold(), 8.0f);
}

TEST(PartitionQuantizerTest, DistanceTableHoldsEuclideanDistancesToEveryCentroid) {
  std::vector<std::vector<std::vector<float>>> codebooks(16, {{0, 0}, {3, 4}, {1, 0}});
  const auto pq = PartitionQuantizer::fromCodebooks(16, 4, codebooks, std::nullopt);
  const auto table = pq.buildDistanceTable(std::vector<float>(32, 0.0f));
  EXPECT_EQ(table.rows, 16u);
  EXPECT_FLOAT_EQ(table.at(15, 0), 0.0f);
  EXPECT_FLOAT_EQ(table.at(15, 1), 5.0f);
  EXPECT_FLOAT_EQ(table.at(0, 2), 1.0f);
}

TEST(KMeansTest, NearestCentroidPrefersTheLowerIndexOnTies) {
  const std::vector<float> centroids = {9, 9, 5, 5, 1, 0, -1, 0, 7, 7, 1, 0};  // 6 centroids of 2
  const float point[] = {0, 0};
  EXPECT_EQ(detail::nearestCentroid(point, centroids.data(), 6, 2).first, 2u);
  const std::vector<float> tied = {9, 9, 9, 9, 9, 9, 0, 1, 9, 9, 1, 0};
  EXPECT_EQ(detail::nearestCentroid(point, tied.data(), 6, 2).first, 3u);
}

}  // namespace
}  // namespace lattix
