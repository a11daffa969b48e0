#include "Quib/api/DralmState.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <cmath>
#include <limits>

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;
using platform::time::Timestamp;

void GBTHyperparameters::encode(Encoder& out) const {
  out.object()
      .field("nEstimators", nEstimators)
      .field("maxDepth", maxDepth)
      .field("learningRate", learningRate)
      .field("subsample", subsample)
      .field("colsampleByTree", colsampleByTree)
      .field("regLambda", regLambda)
      .field("regAlpha", regAlpha)
      .field("minChildWeight", minChildWeight)
      .field("minSplitGain", minSplitGain);
}

GBTHyperparameters GBTHyperparameters::decode(const Decoder& in) {
  auto object = in.object();
  GBTHyperparameters values;
  values.nEstimators = object.required<std::int64_t>("nEstimators");
  values.maxDepth = object.required<std::int64_t>("maxDepth");
  values.learningRate = object.required<double>("learningRate");
  values.subsample = object.required<double>("subsample");
  values.colsampleByTree = object.required<double>("colsampleByTree");
  values.regLambda = object.required<double>("regLambda");
  values.regAlpha = object.required<double>("regAlpha");
  values.minChildWeight = object.required<double>("minChildWeight");
  values.minSplitGain = object.required<double>("minSplitGain");
  return values;
}

void GBTNode::encode(Encoder& out) const {
  out.object()
      .field("featureIndex", featureIndex)
      .field("threshold", threshold)
      .field("leftChild", leftChild)
      .field("rightChild", rightChild)
      .field("leafValue", leafValue);
}

GBTNode GBTNode::decode(const Decoder& in) {
  auto object = in.object();
  GBTNode node;
  node.featureIndex = object.required<std::int64_t>("featureIndex");
  node.threshold = object.required<double>("threshold");
  node.leftChild = object.required<std::int64_t>("leftChild");
  node.rightChild = object.required<std::int64_t>("rightChild");
  node.leafValue = object.required<double>("leafValue");
  return node;
}

void GBTTree::encode(Encoder& out) const { out.object().field("nodes", nodes); }

GBTTree GBTTree::decode(const Decoder& in) { return GBTTree{in.object().required<std::vector<GBTNode>>("nodes")}; }

namespace {

// The fault of one tree, walked from its root without recursion.
std::optional<std::string> treeFault(const GBTTree& tree, std::size_t featureCount) {
  const auto count = tree.nodes.size();
  if (count > GBTModel::maximumNodesPerTree) return "a tree has more than 4096 nodes";
  if (count == 0) return std::nullopt;
  std::vector<bool> reached(count, false);
  std::vector<std::size_t> pending{0};
  reached[0] = true;
  while (!pending.empty()) {
    const auto& node = tree.nodes[pending.back()];
    pending.pop_back();
    if (node.featureIndex == -1) continue;
    if (node.featureIndex < 0 || static_cast<std::uint64_t>(node.featureIndex) >= featureCount) {
      return "a split names feature " + std::to_string(node.featureIndex) + ", outside 0..<" +
             std::to_string(featureCount);
    }
    for (auto child : {node.leftChild, node.rightChild}) {
      if (child < 0 || static_cast<std::uint64_t>(child) >= count) {
        return "a split names child " + std::to_string(child) + ", outside its tree";
      }
      if (reached[static_cast<std::size_t>(child)]) return "a node is reached twice from the root";
      reached[static_cast<std::size_t>(child)] = true;
      pending.push_back(static_cast<std::size_t>(child));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> GBTModel::fault(std::size_t featureCount) const {
  if (trees.size() > maximumTrees) return "the model has more than 1024 trees";
  for (const auto& tree : trees) {
    if (auto problem = treeFault(tree, featureCount)) return problem;
  }
  return std::nullopt;
}

std::optional<double> GBTModel::predictOne(const std::vector<double>& inputs) const {
  double sum = 0;
  for (const auto& tree : trees) {
    if (tree.nodes.empty()) continue;
    std::size_t position = 0;
    // A walk visits each node at most once; a longer one is a cycle.
    for (std::size_t steps = 0;; ++steps) {
      if (steps >= tree.nodes.size()) return std::nullopt;
      const auto& node = tree.nodes[position];
      if (node.featureIndex < 0) {
        sum += node.leafValue;
        break;
      }
      if (static_cast<std::uint64_t>(node.featureIndex) >= inputs.size()) return std::nullopt;
      const auto next =
          inputs[static_cast<std::size_t>(node.featureIndex)] <= node.threshold ? node.leftChild : node.rightChild;
      if (next < 0 || static_cast<std::uint64_t>(next) >= tree.nodes.size()) return std::nullopt;
      position = static_cast<std::size_t>(next);
    }
  }
  return initialPrediction + hyperparameters.learningRate * sum;
}

void GBTModel::encode(Encoder& out) const {
  out.object()
      .field("trees", trees)
      .field("initialPrediction", initialPrediction)
      .field("hyperparameters", hyperparameters)
      .field("peakDataSetSize", peakDataSetSize);
}

GBTModel GBTModel::decode(const Decoder& in) {
  auto object = in.object();
  GBTModel model;
  model.trees = object.required<std::vector<GBTTree>>("trees");
  model.initialPrediction = object.required<double>("initialPrediction");
  model.hyperparameters = object.required<GBTHyperparameters>("hyperparameters");
  model.peakDataSetSize = object.required<std::int64_t>("peakDataSetSize");
  return model;
}

void IndicatorPeriods::encode(Encoder& out) const {
  out.object()
      .field("emaPeriod", emaPeriod)
      .field("smaPeriod", smaPeriod)
      .field("macdFast", macdFast)
      .field("macdSlow", macdSlow)
      .field("macdSignalPeriod", macdSignalPeriod)
      .field("stochKPeriod", stochKPeriod)
      .field("stochDSignal", stochDSignal)
      .field("momentumPeriod", momentumPeriod)
      .field("velocityPeriod", velocityPeriod)
      .field("avgVolPeriod", avgVolPeriod)
      .field("vwaPeriod", vwaPeriod);
}

IndicatorPeriods IndicatorPeriods::decode(const Decoder& in) {
  auto object = in.object();
  IndicatorPeriods periods;
  periods.emaPeriod = object.required<std::int64_t>("emaPeriod");
  periods.smaPeriod = object.required<std::int64_t>("smaPeriod");
  periods.macdFast = object.required<std::int64_t>("macdFast");
  periods.macdSlow = object.required<std::int64_t>("macdSlow");
  periods.macdSignalPeriod = object.required<std::int64_t>("macdSignalPeriod");
  periods.stochKPeriod = object.required<std::int64_t>("stochKPeriod");
  periods.stochDSignal = object.required<std::int64_t>("stochDSignal");
  periods.momentumPeriod = object.required<std::int64_t>("momentumPeriod");
  periods.velocityPeriod = object.required<std::int64_t>("velocityPeriod");
  periods.avgVolPeriod = object.required<std::int64_t>("avgVolPeriod");
  periods.vwaPeriod = object.required<std::int64_t>("vwaPeriod");
  return periods;
}

std::int64_t HarmonyMemory::currentBW() const {
  const double g = static_cast<double>(std::min<std::int64_t>(std::max<std::int64_t>(generation, 0), 200));
  const double width = std::round(3.0 * std::exp(-g * std::log(3.0) / 200.0));
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(width));
}

void HarmonyMemory::encode(Encoder& out) const {
  std::vector<double> written;
  written.reserve(fitness.size());
  for (double value : fitness) written.push_back(std::isfinite(value) ? value : std::numeric_limits<double>::max());
  out.object()
      .field("harmonies", harmonies)
      .field("fitness", written)
      .field("generation", generation)
      .field("activePeriods", activePeriods);
}

HarmonyMemory HarmonyMemory::decode(const Decoder& in) {
  auto object = in.object();
  HarmonyMemory memory;
  memory.harmonies = object.required<std::vector<IndicatorPeriods>>("harmonies");
  memory.fitness = object.required<std::vector<double>>("fitness");
  memory.generation = object.required<std::int64_t>("generation");
  memory.activePeriods = object.required<IndicatorPeriods>("activePeriods");
  return memory;
}

void DataSet::encode(Encoder& out) const {
  auto object = out.object();
  object.member("dataType").object().member(dataType == Type::regression ? "Regression" : "Classification").object();
  object.field("inputDimension", inputDimension)
      .field("outputDimension", outputDimension)
      .field("inputs", inputs)
      .field("outputs", outputs)
      .field("classes", classes)
      .field("labels", labels);
}

DataSet DataSet::decode(const Decoder& in) {
  auto object = in.object();
  DataSet set;
  auto type = object.member("dataType");
  auto cases = type.object();
  const bool regression = cases.contains("Regression");
  const bool classification = cases.contains("Classification");
  if (regression == classification) type.failCorrupted("Invalid number of keys found, expected one.");
  cases.member(regression ? "Regression" : "Classification").object();
  set.dataType = regression ? Type::regression : Type::classification;
  set.inputDimension = object.required<std::int64_t>("inputDimension");
  set.outputDimension = object.required<std::int64_t>("outputDimension");
  set.inputs = object.required<std::vector<std::vector<double>>>("inputs");
  set.outputs = object.optional<std::vector<std::vector<double>>>("outputs");
  set.classes = object.optional<std::vector<std::int64_t>>("classes");
  set.labels = object.required<std::vector<std::string>>("labels");
  return set;
}

void InteractionRecord::encode(Encoder& out) const {
  out.object()
      .field("timestamp", timestamp)
      .field("sentimentWeight", sentimentWeight)
      .field("responseLength", responseLength)
      .field("id", id)
      .field("documentId", documentId)
      .field("paceScore", paceScore)
      .field("attentivenessScore", attentivenessScore);
}

InteractionRecord InteractionRecord::decode(const Decoder& in) {
  auto object = in.object();
  InteractionRecord record;
  record.timestamp = object.required<Timestamp>("timestamp");
  record.sentimentWeight = object.required<double>("sentimentWeight");
  record.responseLength = object.required<std::int64_t>("responseLength");
  record.id = object.required<std::string>("id");
  record.documentId = object.required<std::string>("documentId");
  record.paceScore = object.required<double>("paceScore");
  record.attentivenessScore = object.required<double>("attentivenessScore");
  return record;
}

void RetrievalDataCollector::encode(Encoder& out) const {
  out.object()
      .field("interactionHistory", interactionHistory)
      .field("macdHistory", macdHistory)
      .field("lifetimeIntervalSum", lifetimeIntervalSum)
      .field("lifetimeIntervalCount", lifetimeIntervalCount)
      .field("periods", periods);
}

RetrievalDataCollector RetrievalDataCollector::decode(const Decoder& in) {
  auto object = in.object();
  RetrievalDataCollector collector;
  collector.interactionHistory = object.required<std::vector<InteractionRecord>>("interactionHistory");
  collector.macdHistory = object.required<std::vector<double>>("macdHistory");
  collector.lifetimeIntervalSum = object.required<double>("lifetimeIntervalSum");
  collector.lifetimeIntervalCount = object.required<std::int64_t>("lifetimeIntervalCount");
  collector.periods = object.required<IndicatorPeriods>("periods");
  return collector;
}

void OrlanzaParked::encode(Encoder& out) const {
  out.object()
      .field("id", id)
      .field("documentId", documentId)
      .field("partitionCompressedEmbedding", partitionCompressedEmbedding)
      .field("distance", distance)
      .field("parkedAt", parkedAt);
}

OrlanzaParked OrlanzaParked::decode(const Decoder& in) {
  auto object = in.object();
  OrlanzaParked parked;
  parked.id = object.required<std::string>("id");
  parked.documentId = object.required<std::string>("documentId");
  parked.partitionCompressedEmbedding = object.optional<std::vector<std::uint16_t>>("partitionCompressedEmbedding");
  parked.distance = object.required<float>("distance");
  parked.parkedAt = object.required<Timestamp>("parkedAt");
  return parked;
}

}  // namespace quib
