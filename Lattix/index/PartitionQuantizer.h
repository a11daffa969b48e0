// The product quantiser of one document's partition index.
//
// Every embedding is cut into `numSubvectors` (M) equal sub-vectors of
// d = D / M components (the last D - M·d components take no part); for each
// sub-vector position k-means learns a codebook, and a vector is stored as
// the M 16-bit indexes of its nearest centroids. A query becomes a table of
// Euclidean distances from each of its sub-vectors to every centroid, so the
// distance to a stored vector is M table look-ups. Training also learns an
// adaptive distance threshold from the training vectors' own reconstruction
// errors.
//
// A plain value: trained once inside the table mutator's serialised work,
// then only read (concurrent reads of one instance are safe).
#pragma once

#include "Lattix/index/RandomSource.h"
#include "platform/plist/CodecFwd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lattix {

// Distances from a query's sub-vectors to every centroid: row m holds one
// entry per centroid of position m; rows are `stride` floats apart.
struct DistanceTable {
  std::size_t rows = 0;
  std::size_t stride = 0;
  std::vector<float> values;

  float at(std::size_t row, std::size_t centroid) const noexcept { return values[row * stride + centroid]; }
};

class PartitionQuantizer {
 public:
  static constexpr std::int64_t defaultSubvectors = 16;
  static constexpr std::int64_t maximumCodebookSize = 65536;
  static constexpr int iterationCap = 20;

  // Whether large trainings take the batched path, read once per process
  // from LATTIX_PQ_MLX ("1" turns it on) and LATTIX_PQ_MLX_MIN_VK (the least
  // vectors × centroids, default 4096).
  struct BatchedTrainingSettings {
    bool enabled = false;
    std::int64_t minVectorCentroidProduct = 4096;

    static BatchedTrainingSettings parse(const char* enabled, const char* minVectorCentroidProduct);
    static const BatchedTrainingSettings& fromEnvironment();
    // Whether a training of `vectorCount` vectors into `codebookSize`
    // centroids per position takes the batched path.
    bool choosesBatched(std::int64_t vectorCount, std::int64_t codebookSize) const noexcept;
  };

  // An untrained quantiser: 16 sub-vectors, codebook size 65536.
  PartitionQuantizer() = default;

  // A trained quantiser as stored: codebooks[m][c] is centroid c of
  // position m. Used when a stored index is read back. `dimension` is the
  // length of the training vectors; quantisers stored before it was kept
  // have none, and take M × d (the longest length whose components all
  // took part), as does a stored length that does not fit the codebooks.
  static PartitionQuantizer fromCodebooks(std::int64_t numSubvectors, std::int64_t codebookSize,
                                          const std::vector<std::vector<std::vector<float>>>& codebooks,
                                          std::optional<float> adaptiveThreshold,
                                          std::optional<std::int64_t> dimension = std::nullopt);

  // The number of centroids per position for `vectorCount` training vectors:
  // 2 below 78, else the largest power of two not above vectorCount / 39,
  // at most 65536.
  static std::int64_t codebookSizeFor(std::int64_t vectorCount) noexcept;

  std::int64_t numSubvectors() const noexcept { return numSubvectors_; }
  std::int64_t codebookSize() const noexcept { return codebookSize_; }
  std::optional<float> adaptiveThreshold() const noexcept { return adaptiveThreshold_; }
  bool isTrained() const noexcept { return !firstCentroid_.empty(); }
  // The number of trained positions (M after training, 0 before).
  std::size_t positionCount() const noexcept { return firstCentroid_.empty() ? 0 : firstCentroid_.size() - 1; }
  std::size_t centroidCount(std::size_t position) const noexcept {
    return firstCentroid_[position + 1] - firstCentroid_[position];
  }
  // Components per centroid: 0 when untrained or the first codebook is empty.
  std::size_t subvectorLength() const noexcept { return subvectorLength_; }
  // The length D of the vectors the quantiser was trained on (0 when
  // untrained). Only the first M × subvectorLength() components take part;
  // D exceeds that when it is no multiple of M.
  std::size_t dimension() const noexcept { return dimension_; }
  std::span<const float> centroid(std::size_t position, std::size_t index) const noexcept {
    return {positionCentroids(position) + index * subvectorLength_, subvectorLength_};
  }

  // Learns the codebooks and the threshold from `vectors` (one per
  // partition, all of one length) and returns each vector's M codes, in
  // order. No vectors: returns nothing and changes nothing.
  std::vector<std::vector<std::uint16_t>> train(const std::vector<std::vector<float>>& vectors,
                                                RandomSource& random);
  std::vector<std::vector<std::uint16_t>> train(const std::vector<std::vector<float>>& vectors);

  // REQUIRES: trained, and `query` holds M × subvectorLength() components.
  DistanceTable buildDistanceTable(std::span<const float> query) const;
  // The same into `table`, reusing its storage.
  void buildDistanceTable(std::span<const float> query, DistanceTable& table) const;

  // Keys "numSubvectors", "codebookSize", "codebooks" (centroids as arrays
  // of reals) and, once trained, "adaptiveThreshold" and "dimension" (the
  // training length; optional on reading).
  void encode(platform::plist::Encoder& out) const;
  static PartitionQuantizer decode(const platform::plist::Decoder& in);

  friend bool operator==(const PartitionQuantizer&, const PartitionQuantizer&) = default;

 private:
  const float* positionCentroids(std::size_t position) const noexcept {
    return centroids_.data() + firstCentroid_[position] * subvectorLength_;
  }
  // Appends the next position's codebook: `count` centroids of d floats.
  void appendCodebook(std::size_t count, const std::vector<float>& flat);
  std::vector<std::vector<std::uint16_t>> encodeAndCalibrate(const std::vector<std::vector<float>>& vectors);
  void trainEachPosition(const std::vector<std::vector<float>>& vectors, std::size_t d, RandomSource& random);
  void trainAllPositionsTogether(const std::vector<std::vector<float>>& vectors, std::size_t d,
                                 RandomSource& random);
  void calibrateAdaptiveThreshold(const std::vector<float>& errors);

  std::int64_t numSubvectors_ = defaultSubvectors;
  std::int64_t codebookSize_ = maximumCodebookSize;
  // Every position's centroids in one buffer, position after position and
  // centroid after centroid, so that a distance table reads one stream;
  // firstCentroid_[m] counts the centroids before position m (M + 1 entries
  // once trained, none before).
  std::vector<float> centroids_;
  std::vector<std::size_t> firstCentroid_;
  std::size_t subvectorLength_ = 0;
  std::size_t dimension_ = 0;
  std::optional<float> adaptiveThreshold_;
};

}  // namespace lattix
