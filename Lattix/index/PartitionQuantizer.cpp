#include "Lattix/index/PartitionQuantizer.h"

#include "Lattix/index/VectorKernels.h"
#include "Lattix/index/detail/KMeans.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace lattix {
namespace {

// A decimal integer with an optional sign and nothing else.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && magnitude > limit) return std::nullopt;
  if (negative && magnitude > limit + 1) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace

PartitionQuantizer::BatchedTrainingSettings PartitionQuantizer::BatchedTrainingSettings::parse(
    const char* enabled, const char* minVectorCentroidProduct) {
  BatchedTrainingSettings settings;
  settings.enabled = enabled != nullptr && std::string_view(enabled) == "1";
  if (minVectorCentroidProduct != nullptr) {
    if (auto value = parseInteger(minVectorCentroidProduct)) settings.minVectorCentroidProduct = *value;
  }
  return settings;
}

const PartitionQuantizer::BatchedTrainingSettings& PartitionQuantizer::BatchedTrainingSettings::fromEnvironment() {
  static const auto settings = parse(std::getenv("LATTIX_PQ_MLX"), std::getenv("LATTIX_PQ_MLX_MIN_VK"));
  return settings;
}

bool PartitionQuantizer::BatchedTrainingSettings::choosesBatched(std::int64_t vectorCount,
                                                                 std::int64_t codebookSize) const noexcept {
  if (!enabled || vectorCount < codebookSize) return false;
  // Both factors are small enough here (vectors of one document, at most
  // 65536 centroids) that the product cannot overflow.
  return vectorCount * codebookSize >= minVectorCentroidProduct;
}

std::int64_t PartitionQuantizer::codebookSizeFor(std::int64_t vectorCount) noexcept {
  if (vectorCount < 78) return 2;
  const std::int64_t ceiling = vectorCount / 39;
  std::int64_t size = 1;
  while (size * 2 <= ceiling && size <= maximumCodebookSize / 2) size *= 2;
  return size;
}

PartitionQuantizer PartitionQuantizer::fromCodebooks(std::int64_t numSubvectors, std::int64_t codebookSize,
                                                     const std::vector<std::vector<std::vector<float>>>& codebooks,
                                                     std::optional<float> adaptiveThreshold,
                                                     std::optional<std::int64_t> dimension) {
  PartitionQuantizer quantizer;
  quantizer.numSubvectors_ = numSubvectors;
  quantizer.codebookSize_ = codebookSize;
  quantizer.adaptiveThreshold_ = adaptiveThreshold;
  if (!codebooks.empty() && !codebooks.front().empty()) quantizer.subvectorLength_ = codebooks.front().front().size();
  if (!codebooks.empty() && numSubvectors > 0) {
    const auto m = static_cast<std::size_t>(numSubvectors);
    const bool fits = dimension && *dimension >= 0 && static_cast<std::size_t>(*dimension) / m == quantizer.subvectorLength_;
    quantizer.dimension_ = fits ? static_cast<std::size_t>(*dimension) : m * quantizer.subvectorLength_;
  }
  std::vector<float> flat;
  for (const auto& centroids : codebooks) {
    flat.clear();
    for (const auto& centroid : centroids) {
      // A stored centroid of another length would break the flat layout; it
      // is cut or padded to the common length.
      for (std::size_t j = 0; j < quantizer.subvectorLength_; ++j) flat.push_back(j < centroid.size() ? centroid[j] : 0.0f);
    }
    quantizer.appendCodebook(centroids.size(), flat);
  }
  return quantizer;
}

std::vector<std::vector<std::uint16_t>> PartitionQuantizer::train(const std::vector<std::vector<float>>& vectors) {
  RandomSource random;
  return train(vectors, random);
}

std::vector<std::vector<std::uint16_t>> PartitionQuantizer::train(const std::vector<std::vector<float>>& vectors,
                                                                  RandomSource& random) {
  if (vectors.empty()) return {};
  const auto count = static_cast<std::int64_t>(vectors.size());
  codebookSize_ = codebookSizeFor(count);
  centroids_.clear();
  firstCentroid_.clear();
  const std::size_t d = numSubvectors_ > 0 ? vectors.front().size() / static_cast<std::size_t>(numSubvectors_) : 0;
  if (BatchedTrainingSettings::fromEnvironment().choosesBatched(count, codebookSize_)) {
    trainAllPositionsTogether(vectors, d, random);
  } else {
    trainEachPosition(vectors, d, random);
  }
  subvectorLength_ = d;
  dimension_ = vectors.front().size();
  return encodeAndCalibrate(vectors);
}

namespace {

std::vector<float> gatherPosition(const std::vector<std::vector<float>>& vectors, std::size_t position,
                                  std::size_t d) {
  std::vector<float> points;
  points.reserve(vectors.size() * d);
  for (const auto& vector : vectors) {
    points.insert(points.end(), vector.begin() + static_cast<std::ptrdiff_t>(position * d),
                  vector.begin() + static_cast<std::ptrdiff_t>(position * d + d));
  }
  return points;
}

}  // namespace

void PartitionQuantizer::trainEachPosition(const std::vector<std::vector<float>>& vectors, std::size_t d,
                                           RandomSource& random) {
  for (std::int64_t m = 0; m < numSubvectors_; ++m) {
    const auto points = gatherPosition(vectors, static_cast<std::size_t>(m), d);
    auto centroids = detail::kmeans(points, vectors.size(), d, static_cast<std::size_t>(codebookSize_),
                                    iterationCap, random);
    appendCodebook(centroids.count, centroids.flat);
  }
}

void PartitionQuantizer::trainAllPositionsTogether(const std::vector<std::vector<float>>& vectors, std::size_t d,
                                                   RandomSource& random) {
  std::vector<std::vector<float>> pointSets;
  for (std::int64_t m = 0; m < numSubvectors_; ++m) {
    pointSets.push_back(gatherPosition(vectors, static_cast<std::size_t>(m), d));
  }
  constexpr float tolerance = 0.001f;
  auto centroids = detail::kmeansTogether(pointSets, vectors.size(), d, static_cast<std::size_t>(codebookSize_),
                                          iterationCap, tolerance * tolerance, random);
  for (const auto& position : centroids) appendCodebook(position.count, position.flat);
}

std::vector<std::vector<std::uint16_t>> PartitionQuantizer::encodeAndCalibrate(
    const std::vector<std::vector<float>>& vectors) {
  std::vector<std::vector<std::uint16_t>> codes;
  codes.reserve(vectors.size());
  std::vector<float> errors;
  errors.reserve(vectors.size());
  const auto d = subvectorLength_;
  for (const auto& vector : vectors) {
    std::vector<std::uint16_t> vectorCodes(positionCount());
    float error = 0;
    for (std::size_t m = 0; m < positionCount(); ++m) {
      const auto [index, squared] = detail::nearestCentroid(vector.data() + m * d, positionCentroids(m), centroidCount(m), d);
      vectorCodes[m] = static_cast<std::uint16_t>(index);
      error += std::sqrt(squared);
    }
    codes.push_back(std::move(vectorCodes));
    errors.push_back(error);
  }
  calibrateAdaptiveThreshold(errors);
  return codes;
}

void PartitionQuantizer::appendCodebook(std::size_t count, const std::vector<float>& flat) {
  if (firstCentroid_.empty()) firstCentroid_.push_back(0);
  centroids_.insert(centroids_.end(), flat.begin(), flat.end());
  firstCentroid_.push_back(firstCentroid_.back() + count);
}

void PartitionQuantizer::calibrateAdaptiveThreshold(const std::vector<float>& errors) {
  if (errors.empty()) return;
  const auto count = static_cast<float>(errors.size());
  float sum = 0;
  for (const float e : errors) sum += e;
  const float mean = sum / count;
  float spread = 0;
  for (const float e : errors) spread += (e - mean) * (e - mean);
  const float sigma = std::sqrt(spread / count);
  adaptiveThreshold_ = std::max(mean + 1.5f * sigma, 0.5f * static_cast<float>(numSubvectors_));
}

DistanceTable PartitionQuantizer::buildDistanceTable(std::span<const float> query) const {
  DistanceTable table;
  buildDistanceTable(query, table);
  return table;
}

void PartitionQuantizer::buildDistanceTable(std::span<const float> query, DistanceTable& table) const {
  table.rows = positionCount();
  table.stride = 0;
  for (std::size_t m = 0; m < table.rows; ++m) table.stride = std::max(table.stride, centroidCount(m));
  table.values.assign(table.rows * table.stride, 0.0f);
  const std::size_t d = numSubvectors_ > 0 ? query.size() / static_cast<std::size_t>(numSubvectors_) : 0;
  for (std::size_t m = 0; m < table.rows; ++m) {
    const float* centroids = positionCentroids(m);
    float* row = table.values.data() + m * table.stride;
    const float* subvector = query.data() + m * d;
    for (std::size_t c = 0, count = centroidCount(m); c < count; ++c) {
      row[c] = std::sqrt(squaredEuclidean(subvector, centroids + c * d, d));
    }
  }
}

}  // namespace lattix
