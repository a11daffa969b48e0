// The steering learner's state of one owner as the chat service codes it:
// the boosted-tree model (GBTModel with its trees, nodes and
// hyperparameters), the training data set, the indicator periods and their
// harmony-search tuner, the recorded interactions with their collector, and
// the parked retrievals awaiting a label.
//
// Every record codes to JSON with its own keys (camel case, as the steering
// registry stores them), in the order below; absent optionals are left
// out; on reading every other key is required and unknown keys are ignored.
// Dates follow the coder's date strategy. A model read from outside is
// checked with `GBTModel::fault` before it is kept. Plain values.
#pragma once

#include "platform/json/CodecFwd.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib {

// nEstimators, maxDepth, learningRate, subsample, colsampleByTree,
// regLambda, regAlpha, minChildWeight, minSplitGain.
struct GBTHyperparameters {
  std::int64_t nEstimators = 50;
  std::int64_t maxDepth = 4;
  double learningRate = 0.1;
  double subsample = 0.8;
  double colsampleByTree = 0.8;
  double regLambda = 1.0;
  double regAlpha = 0.1;
  double minChildWeight = 3.0;
  double minSplitGain = 0.0;

  void encode(platform::json::Encoder& out) const;
  static GBTHyperparameters decode(const platform::json::Decoder& in);
  friend bool operator==(const GBTHyperparameters&, const GBTHyperparameters&) = default;
};

// featureIndex (-1 for a leaf), threshold, leftChild, rightChild, leafValue.
struct GBTNode {
  std::int64_t featureIndex = -1;
  double threshold = 0;
  std::int64_t leftChild = -1;
  std::int64_t rightChild = -1;
  double leafValue = 0;

  void encode(platform::json::Encoder& out) const;
  static GBTNode decode(const platform::json::Decoder& in);
  friend bool operator==(const GBTNode&, const GBTNode&) = default;
};

// nodes; the root is node 0.
struct GBTTree {
  std::vector<GBTNode> nodes;

  void encode(platform::json::Encoder& out) const;
  static GBTTree decode(const platform::json::Decoder& in);
  friend bool operator==(const GBTTree&, const GBTTree&) = default;
};

// trees, initialPrediction, hyperparameters, peakDataSetSize.
struct GBTModel {
  // The largest model kept from outside: more trees, or more nodes in one
  // tree, than the learner ever grows by far.
  static constexpr std::size_t maximumTrees = 1024;
  static constexpr std::size_t maximumNodesPerTree = 4096;

  std::vector<GBTTree> trees;
  double initialPrediction = 0.5;
  GBTHyperparameters hyperparameters;
  std::int64_t peakDataSetSize = 0;

  // Why this model cannot be walked safely over `featureCount` inputs, or
  // nothing: too many trees or nodes, a split on a feature outside
  // 0..<featureCount (or a negative index other than -1), a split child
  // outside its tree, or a node reachable twice from the root (a cycle or
  // a shared child).
  std::optional<std::string> fault(std::size_t featureCount) const;

  // initialPrediction + learningRate x the sum of each tree's leaf for
  // `inputs` (a tree without nodes gives 0; at a split the walk goes left
  // when the input is <= threshold, right otherwise, NaN included).
  // Nothing when a walk would read an input outside `inputs`, leave its
  // tree, or revisit a node.
  std::optional<double> predictOne(const std::vector<double>& inputs) const;

  void encode(platform::json::Encoder& out) const;
  static GBTModel decode(const platform::json::Decoder& in);
  friend bool operator==(const GBTModel&, const GBTModel&) = default;
};

// The eleven indicator periods, in this order.
struct IndicatorPeriods {
  std::int64_t emaPeriod = 10;
  std::int64_t smaPeriod = 20;
  std::int64_t macdFast = 5;
  std::int64_t macdSlow = 15;
  std::int64_t macdSignalPeriod = 9;
  std::int64_t stochKPeriod = 14;
  std::int64_t stochDSignal = 3;
  std::int64_t momentumPeriod = 10;
  std::int64_t velocityPeriod = 10;
  std::int64_t avgVolPeriod = 10;
  std::int64_t vwaPeriod = 15;

  // 10, 20, 5, 15, 9, 14, 3, 10, 10, 10, 15.
  static IndicatorPeriods defaults() { return {}; }

  void encode(platform::json::Encoder& out) const;
  static IndicatorPeriods decode(const platform::json::Decoder& in);
  friend bool operator==(const IndicatorPeriods&, const IndicatorPeriods&) = default;
};

// harmonies, fitness (a non-finite fitness is written as the largest
// finite double), generation, activePeriods.
struct HarmonyMemory {
  std::vector<IndicatorPeriods> harmonies;
  std::vector<double> fitness;
  std::int64_t generation = 0;
  IndicatorPeriods activePeriods;

  // The bandwidth at this generation: 3 x e^(-min(generation, 200) x ln 3
  // / 200), rounded half away from zero, at least 1.
  std::int64_t currentBW() const;

  void encode(platform::json::Encoder& out) const;
  static HarmonyMemory decode(const platform::json::Decoder& in);
};

// dataType ({"Regression": {}} or {"Classification": {}}), inputDimension,
// outputDimension, inputs, outputs, classes, labels.
struct DataSet {
  enum class Type { regression, classification };

  Type dataType = Type::regression;
  std::int64_t inputDimension = 14;
  std::int64_t outputDimension = 1;
  std::vector<std::vector<double>> inputs;
  std::optional<std::vector<std::vector<double>>> outputs;
  std::optional<std::vector<std::int64_t>> classes;
  std::vector<std::string> labels;

  void encode(platform::json::Encoder& out) const;
  static DataSet decode(const platform::json::Decoder& in);
  friend bool operator==(const DataSet&, const DataSet&) = default;
};

// timestamp, sentimentWeight, responseLength, id, documentId, paceScore,
// attentivenessScore.
struct InteractionRecord {
  platform::time::Timestamp timestamp;
  double sentimentWeight = 0;
  std::int64_t responseLength = 0;
  std::string id;
  std::string documentId;
  double paceScore = 0;
  double attentivenessScore = 0;

  void encode(platform::json::Encoder& out) const;
  static InteractionRecord decode(const platform::json::Decoder& in);
  friend bool operator==(const InteractionRecord&, const InteractionRecord&) = default;
};

// interactionHistory, macdHistory, lifetimeIntervalSum,
// lifetimeIntervalCount, periods.
struct RetrievalDataCollector {
  std::vector<InteractionRecord> interactionHistory;
  std::vector<double> macdHistory;
  double lifetimeIntervalSum = 0;
  std::int64_t lifetimeIntervalCount = 0;
  IndicatorPeriods periods;

  void encode(platform::json::Encoder& out) const;
  static RetrievalDataCollector decode(const platform::json::Decoder& in);
  friend bool operator==(const RetrievalDataCollector&, const RetrievalDataCollector&) = default;
};

// One parked retrieval: id, documentId, partitionCompressedEmbedding
// (optional), distance, parkedAt.
struct OrlanzaParked {
  std::string id;
  std::string documentId;
  std::optional<std::vector<std::uint16_t>> partitionCompressedEmbedding;
  float distance = 0;
  platform::time::Timestamp parkedAt;

  void encode(platform::json::Encoder& out) const;
  static OrlanzaParked decode(const platform::json::Decoder& in);
  friend bool operator==(const OrlanzaParked&, const OrlanzaParked&) = default;
};

}  // namespace quib
