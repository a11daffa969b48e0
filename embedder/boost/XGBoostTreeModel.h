// Gradient-boosted decision trees read from XGBoost's JSON model format and
// evaluated on rows of float features: every tree adds one leaf value (the
// leaf's `split_conditions` entry, where XGBoost keeps it with the learning
// rate applied) to a single margin, which passes through the logistic
// sigmoid.
//
// The reader takes only what prediction needs (base score, declared feature
// count, objective name, five arrays per tree) and checks every tree before
// the model exists: arrays of equal length within the size caps, child
// numbers inside the tree, non-negative feature indices and no cycle. A
// model that loads therefore predicts with bounded work and never reads
// outside its arrays.
//
// XGBoostTreeModel is an immutable value: share it between threads freely.
// BrevantBoost serialises its callers around one loaded model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace embedder {

/// A tree that breaks the structure prediction relies on, or a model beyond
/// the size caps. what() names the tree, node and fault.
class TreeModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class XGBoostTreeModel {
 public:
  /// The most trees and the most nodes per tree a model may have.
  static constexpr std::size_t maxTrees = 100000;
  static constexpr std::size_t maxNodesPerTree = 1 << 20;

  /// Reads and checks the file. Throws std::system_error when it cannot be
  /// read, platform::json::DecodeError for JSON that is not such a model,
  /// TreeModelError for a malformed tree.
  explicit XGBoostTreeModel(const std::filesystem::path& file);
  /// The same from the file's text.
  static XGBoostTreeModel fromJson(std::string_view text);

  /// The declared feature count; 0 when absent or unreadable.
  std::int64_t numFeatures() const noexcept { return numFeatures_; }
  float baseScoreLogit() const noexcept { return baseScoreLogit_; }
  const std::string& objective() const noexcept { return objective_; }

  /// The sigmoid of the row's margin. Features the row lacks read as 0; NaN
  /// and values equal to a threshold go right.
  float predict(const std::vector<float>& row) const noexcept;
  std::vector<float> predictBatch(const std::vector<std::vector<float>>& rows) const;

  /// The starting margin of a base-score text ("5E-1", "[0.5]"); an
  /// unreadable text counts as 0.5.
  static float baseScoreLogit(std::string_view baseScore);
  /// A decimal integer with an optional sign, else 0.
  static std::int64_t featureCount(std::string_view text);

  struct Tree {
    std::vector<std::int32_t> leftChildren;
    std::vector<std::int32_t> rightChildren;
    std::vector<std::int32_t> splitIndices;
    std::vector<float> splitConds;
    std::vector<float> baseWeights;
  };

 private:
  XGBoostTreeModel() = default;

  std::vector<Tree> trees_;
  float baseScoreLogit_ = 0;
  std::int64_t numFeatures_ = 0;
  std::string objective_;
};

/// One loaded model behind a lock: callers from any thread are served in
/// turn.
class BrevantBoost {
 public:
  explicit BrevantBoost(const std::filesystem::path& modelFile) : model_(modelFile) {}
  std::vector<float> predict(const std::vector<std::vector<float>>& features);

 private:
  std::mutex lock_;
  const XGBoostTreeModel model_;
};

}  // namespace embedder
