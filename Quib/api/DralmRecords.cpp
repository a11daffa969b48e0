#include "Quib/api/DralmRecords.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;
using platform::time::Timestamp;

namespace {

std::vector<std::string_view> featureNameList() { return {dralmFeatureNames.begin(), dralmFeatureNames.end()}; }

// The document id a partition is scored under: its own id stands in for an
// empty one.
const std::string& scoringDocumentId(const std::string& id, const std::string& documentId) {
  return documentId.empty() ? id : documentId;
}

}  // namespace

void DralmGBTRequest::encode(Encoder& out) const { out.object().field("quib", quib); }

DralmGBTRequest DralmGBTRequest::decode(const Decoder& in) {
  return DralmGBTRequest{in.object().required<QuibRequest>("quib")};
}

void DralmImportRequest::encode(Encoder& out) const { out.object().field("quib", quib).field("export", exported); }

DralmImportRequest DralmImportRequest::decode(const Decoder& in) {
  auto object = in.object();
  DralmImportRequest request;
  request.quib = object.required<QuibRequest>("quib");
  request.exported = object.required<OrlanzaExport>("export");
  return request;
}

void GBTHyperparametersView::encode(Encoder& out) const {
  out.object()
      .field("n_estimators", values.nEstimators)
      .field("max_depth", values.maxDepth)
      .field("learning_rate", values.learningRate)
      .field("subsample", values.subsample)
      .field("colsample_by_tree", values.colsampleByTree)
      .field("reg_lambda", values.regLambda)
      .field("reg_alpha", values.regAlpha)
      .field("min_child_weight", values.minChildWeight)
      .field("min_split_gain", values.minSplitGain);
}

GBTHyperparametersView GBTHyperparametersView::decode(const Decoder& in) {
  auto object = in.object();
  GBTHyperparametersView view;
  view.values.nEstimators = object.required<std::int64_t>("n_estimators");
  view.values.maxDepth = object.required<std::int64_t>("max_depth");
  view.values.learningRate = object.required<double>("learning_rate");
  view.values.subsample = object.required<double>("subsample");
  view.values.colsampleByTree = object.required<double>("colsample_by_tree");
  view.values.regLambda = object.required<double>("reg_lambda");
  view.values.regAlpha = object.required<double>("reg_alpha");
  view.values.minChildWeight = object.required<double>("min_child_weight");
  view.values.minSplitGain = object.required<double>("min_split_gain");
  return view;
}

void IndicatorPeriodsView::encode(Encoder& out) const {
  out.object()
      .field("ema_period", periods.emaPeriod)
      .field("sma_period", periods.smaPeriod)
      .field("macd_fast", periods.macdFast)
      .field("macd_slow", periods.macdSlow)
      .field("macd_signal_period", periods.macdSignalPeriod)
      .field("stoch_k_period", periods.stochKPeriod)
      .field("stoch_d_signal", periods.stochDSignal)
      .field("momentum_period", periods.momentumPeriod)
      .field("velocity_period", periods.velocityPeriod)
      .field("avg_vol_period", periods.avgVolPeriod)
      .field("vwa_period", periods.vwaPeriod);
}

IndicatorPeriodsView IndicatorPeriodsView::decode(const Decoder& in) {
  auto object = in.object();
  IndicatorPeriodsView view;
  view.periods.emaPeriod = object.required<std::int64_t>("ema_period");
  view.periods.smaPeriod = object.required<std::int64_t>("sma_period");
  view.periods.macdFast = object.required<std::int64_t>("macd_fast");
  view.periods.macdSlow = object.required<std::int64_t>("macd_slow");
  view.periods.macdSignalPeriod = object.required<std::int64_t>("macd_signal_period");
  view.periods.stochKPeriod = object.required<std::int64_t>("stoch_k_period");
  view.periods.stochDSignal = object.required<std::int64_t>("stoch_d_signal");
  view.periods.momentumPeriod = object.required<std::int64_t>("momentum_period");
  view.periods.velocityPeriod = object.required<std::int64_t>("velocity_period");
  view.periods.avgVolPeriod = object.required<std::int64_t>("avg_vol_period");
  view.periods.vwaPeriod = object.required<std::int64_t>("vwa_period");
  return view;
}

HarmonyMemoryView HarmonyMemoryView::from(const HarmonyMemory& memory) {
  HarmonyMemoryView view;
  const std::int64_t g = memory.generation;
  view.generation = g;
  view.shouldRun = g >= 20 && g % 5 == 0;
  // A generation read from outside may be any number: saturate instead of
  // overflowing.
  std::int64_t warmup = 0;
  if (g < 20 && __builtin_sub_overflow(std::int64_t{20}, g, &warmup)) warmup = std::numeric_limits<std::int64_t>::max();
  view.warmupRemaining = warmup;
  view.currentPar = 0.1 + 0.002 * static_cast<double>(std::clamp<std::int64_t>(g, 0, 200));
  view.currentBW = memory.currentBW();
  view.activePeriods = {memory.activePeriods};
  for (double fitness : memory.fitness) {
    if (!std::isfinite(fitness)) continue;
    ++view.evaluatedHarmonies;
    if (!view.bestFitness || fitness < *view.bestFitness) view.bestFitness = fitness;
  }
  return view;
}

void HarmonyMemoryView::encode(Encoder& out) const {
  out.object()
      .field("generation", generation)
      .field("should_run", shouldRun)
      .field("warmup_remaining", warmupRemaining)
      .field("current_par", currentPar)
      .field("current_bw", currentBW)
      .field("active_periods", activePeriods)
      .field("best_fitness", bestFitness)
      .field("evaluated_harmonies", evaluatedHarmonies);
}

HarmonyMemoryView HarmonyMemoryView::decode(const Decoder& in) {
  auto object = in.object();
  HarmonyMemoryView view;
  view.generation = object.required<std::int64_t>("generation");
  view.shouldRun = object.required<bool>("should_run");
  view.warmupRemaining = object.required<std::int64_t>("warmup_remaining");
  view.currentPar = object.required<double>("current_par");
  view.currentBW = object.required<std::int64_t>("current_bw");
  view.activePeriods = object.required<IndicatorPeriodsView>("active_periods");
  view.bestFitness = object.optional<double>("best_fitness");
  view.evaluatedHarmonies = object.required<std::int64_t>("evaluated_harmonies");
  return view;
}

void GBTNodeView::encode(Encoder& out) const {
  out.object()
      .field("index", index)
      .field("is_leaf", isLeaf)
      .field("feature_index", featureIndex)
      .field("feature_name", featureName)
      .field("threshold", threshold)
      .field("left_child", leftChild)
      .field("right_child", rightChild)
      .field("leaf_value", leafValue);
}

GBTNodeView GBTNodeView::decode(const Decoder& in) {
  auto object = in.object();
  GBTNodeView view;
  view.index = object.required<std::int64_t>("index");
  view.isLeaf = object.required<bool>("is_leaf");
  view.featureIndex = object.required<std::int64_t>("feature_index");
  view.featureName = object.required<std::string>("feature_name");
  view.threshold = object.required<double>("threshold");
  view.leftChild = object.required<std::int64_t>("left_child");
  view.rightChild = object.required<std::int64_t>("right_child");
  view.leafValue = object.required<double>("leaf_value");
  return view;
}

GBTTreeView GBTTreeView::from(std::int64_t index, const GBTTree& tree,
                              const std::vector<std::string_view>& featureNames) {
  GBTTreeView view;
  view.index = index;
  view.nodeCount = static_cast<std::int64_t>(tree.nodes.size());
  std::int64_t position = 0;
  for (const auto& node : tree.nodes) {
    GBTNodeView nodeView;
    nodeView.index = position++;
    nodeView.isLeaf = node.featureIndex == -1;
    nodeView.featureIndex = node.featureIndex;
    if (node.featureIndex == -1) {
      nodeView.featureName = "leaf";
    } else if (node.featureIndex >= 0 && static_cast<std::uint64_t>(node.featureIndex) < featureNames.size()) {
      nodeView.featureName = featureNames[static_cast<std::size_t>(node.featureIndex)];
    } else {
      nodeView.featureName = "unknown[" + std::to_string(node.featureIndex) + "]";
    }
    nodeView.threshold = node.threshold;
    nodeView.leftChild = node.leftChild;
    nodeView.rightChild = node.rightChild;
    nodeView.leafValue = node.leafValue;
    view.nodes.push_back(std::move(nodeView));
  }
  return view;
}

void GBTTreeView::encode(Encoder& out) const {
  out.object().field("index", index).field("node_count", nodeCount).field("nodes", nodes);
}

GBTTreeView GBTTreeView::decode(const Decoder& in) {
  auto object = in.object();
  GBTTreeView view;
  view.index = object.required<std::int64_t>("index");
  view.nodeCount = object.required<std::int64_t>("node_count");
  view.nodes = object.required<std::vector<GBTNodeView>>("nodes");
  return view;
}

DralmGBTResponse DralmGBTResponse::from(const OrlanzaOwnerState& state) {
  DralmGBTResponse response;
  const auto names = featureNameList();
  response.featureNames.assign(names.begin(), names.end());
  if (state.model) {
    const auto& model = *state.model;
    response.totalTrees = static_cast<std::int64_t>(model.trees.size());
    response.isTrained = response.totalTrees > 0;
    response.initialPrediction = model.initialPrediction;
    response.peakDatasetSize = model.peakDataSetSize;
    response.hyperparameters = {model.hyperparameters};
    for (std::size_t i = 0; i < model.trees.size(); ++i) {
      response.trees.push_back(GBTTreeView::from(static_cast<std::int64_t>(i), model.trees[i], names));
    }
  }
  if (state.dataSet) response.datasetSize = static_cast<std::int64_t>(state.dataSet->inputs.size());
  if (state.collector) {
    response.interactionHistoryCount = static_cast<std::int64_t>(state.collector->interactionHistory.size());
    response.indicatorPeriods = {state.collector->periods};
  }
  response.parkedCount = static_cast<std::int64_t>(state.parked.size());
  if (state.harmonyMemory) response.harmonyMemory = HarmonyMemoryView::from(*state.harmonyMemory);
  return response;
}

void DralmGBTResponse::encode(Encoder& out) const {
  out.object()
      .field("is_trained", isTrained)
      .field("total_trees", totalTrees)
      .field("initial_prediction", initialPrediction)
      .field("peak_dataset_size", peakDatasetSize)
      .field("dataset_size", datasetSize)
      .field("minimum_training_samples", minimumTrainingSamples)
      .field("interaction_history_count", interactionHistoryCount)
      .field("parked_count", parkedCount)
      .field("feature_names", featureNames)
      .field("hyperparameters", hyperparameters)
      .field("indicator_periods", indicatorPeriods)
      .field("harmony_memory", harmonyMemory)
      .field("trees", trees);
}

DralmGBTResponse DralmGBTResponse::decode(const Decoder& in) {
  auto object = in.object();
  DralmGBTResponse response;
  response.isTrained = object.required<bool>("is_trained");
  response.totalTrees = object.required<std::int64_t>("total_trees");
  response.initialPrediction = object.required<double>("initial_prediction");
  response.peakDatasetSize = object.required<std::int64_t>("peak_dataset_size");
  response.datasetSize = object.required<std::int64_t>("dataset_size");
  response.minimumTrainingSamples = object.required<std::int64_t>("minimum_training_samples");
  response.interactionHistoryCount = object.required<std::int64_t>("interaction_history_count");
  response.parkedCount = object.required<std::int64_t>("parked_count");
  response.featureNames = object.required<std::vector<std::string>>("feature_names");
  response.hyperparameters = object.required<GBTHyperparametersView>("hyperparameters");
  response.indicatorPeriods = object.required<IndicatorPeriodsView>("indicator_periods");
  response.harmonyMemory = object.optional<HarmonyMemoryView>("harmony_memory");
  response.trees = object.required<std::vector<GBTTreeView>>("trees");
  return response;
}

void DralmResetResponse::encode(Encoder& out) const { out.object().field("reset", reset).field("owner_id", ownerId); }

DralmResetResponse DralmResetResponse::decode(const Decoder& in) {
  auto object = in.object();
  DralmResetResponse response;
  response.reset = object.required<bool>("reset");
  response.ownerId = object.required<std::string>("owner_id");
  return response;
}

void DralmImportResponse::encode(Encoder& out) const {
  out.object().field("imported", imported).field("owner_id", ownerId).field("summary", summary);
}

DralmImportResponse DralmImportResponse::decode(const Decoder& in) {
  auto object = in.object();
  DralmImportResponse response;
  response.imported = object.required<bool>("imported");
  response.ownerId = object.required<std::string>("owner_id");
  response.summary = object.required<OrlanzaExportSummary>("summary");
  return response;
}

void FeaturePairView::encode(Encoder& out) const { out.object().field("name", name).field("value", value); }

FeaturePairView FeaturePairView::decode(const Decoder& in) {
  auto object = in.object();
  FeaturePairView pair;
  pair.name = object.required<std::string>("name");
  pair.value = object.required<double>("value");
  return pair;
}

NamedFeatureVectorView NamedFeatureVectorView::from(const std::vector<double>& values,
                                                    const std::vector<std::string_view>& names) {
  NamedFeatureVectorView view;
  for (std::size_t i = 0; i < std::min(values.size(), names.size()); ++i) {
    view.pairs.push_back({std::string(names[i]), values[i]});
  }
  return view;
}

void NamedFeatureVectorView::encode(Encoder& out) const { out.object().field("pairs", pairs); }

NamedFeatureVectorView NamedFeatureVectorView::decode(const Decoder& in) {
  return NamedFeatureVectorView{in.object().required<std::vector<FeaturePairView>>("pairs")};
}

void PendingParkedView::encode(Encoder& out) const {
  out.object()
      .field("id", id)
      .field("document_id", documentId)
      .field("distance", distance)
      .field("predicted_score", predictedScore);
}

PendingParkedView PendingParkedView::decode(const Decoder& in) {
  auto object = in.object();
  PendingParkedView view;
  view.id = object.required<std::string>("id");
  view.documentId = object.required<std::string>("document_id");
  view.distance = object.required<float>("distance");
  view.predictedScore = object.optional<double>("predicted_score");
  return view;
}

void InteractionEventView::encode(Encoder& out) const {
  out.object()
      .field("timestamp", timestamp)
      .field("partition_id", partitionId)
      .field("document_id", documentId)
      .field("sentiment_weight", sentimentWeight)
      .field("response_length", responseLength)
      .field("feature_vector", featureVector);
}

InteractionEventView InteractionEventView::decode(const Decoder& in) {
  auto object = in.object();
  InteractionEventView view;
  view.timestamp = object.required<Timestamp>("timestamp");
  view.partitionId = object.required<std::string>("partition_id");
  view.documentId = object.required<std::string>("document_id");
  view.sentimentWeight = object.required<double>("sentiment_weight");
  view.responseLength = object.required<std::int64_t>("response_length");
  view.featureVector = object.optional<NamedFeatureVectorView>("feature_vector");
  return view;
}

SentimentView SentimentView::from(const OrlanzaSentiment& sentiment) {
  SentimentView view;
  view.sentiment = OrlanzaSentiment::polarityLabel(sentiment.sentiment);
  for (const auto& tone : sentiment.emotionalTones) view.emotionalTones.push_back(OrlanzaSentiment::toneLabel(tone));
  for (const auto& reaction : sentiment.reactionTypes) {
    view.reactionTypes.push_back(OrlanzaSentiment::reactionLabel(reaction));
  }
  view.keyPhrases = sentiment.keyPhrases;
  view.confidence = sentiment.confidence;
  view.notes = sentiment.notes;
  view.weight = sentiment.calculateWeight();
  return view;
}

void SentimentView::encode(Encoder& out) const {
  out.object()
      .field("sentiment", sentiment)
      .field("emotional_tones", emotionalTones)
      .field("reaction_types", reactionTypes)
      .field("key_phrases", keyPhrases)
      .field("confidence", confidence)
      .field("notes", notes)
      .field("weight", weight);
}

SentimentView SentimentView::decode(const Decoder& in) {
  auto object = in.object();
  SentimentView view;
  view.sentiment = object.required<std::string>("sentiment");
  view.emotionalTones = object.required<std::vector<std::string>>("emotional_tones");
  view.reactionTypes = object.required<std::vector<std::string>>("reaction_types");
  view.keyPhrases = object.required<std::vector<std::string>>("key_phrases");
  view.confidence = object.required<double>("confidence");
  view.notes = object.required<std::string>("notes");
  view.weight = object.required<double>("weight");
  return view;
}

AdjustmentEntryView AdjustmentEntryView::from(const OrlanzaAdjustment::Entry& entry) {
  AdjustmentEntryView view;
  view.partitionId = entry.partitionId;
  view.originalDistance = entry.originalDistance;
  view.adjustedDistance = entry.adjustedDistance;
  if (!std::isinf(entry.threshold)) view.threshold = entry.threshold;
  const bool positive = entry.originalDistance > 0;
  view.factor = positive ? entry.adjustedDistance / entry.originalDistance : 1.0f;
  if (entry.adjustedDistance >= entry.threshold) {
    view.status = "dropped";
  } else if (!positive) {
    view.status = "unchanged";
  } else if (view.factor < 0.98f) {
    view.status = "boosted";
  } else if (view.factor > 1.02f) {
    view.status = "demoted";
  } else {
    view.status = "unchanged";
  }
  return view;
}

void AdjustmentEntryView::encode(Encoder& out) const {
  out.object()
      .field("partition_id", partitionId)
      .field("original_distance", originalDistance)
      .field("adjusted_distance", adjustedDistance)
      .field("threshold", threshold)
      .field("status", status)
      .field("factor", factor);
}

AdjustmentEntryView AdjustmentEntryView::decode(const Decoder& in) {
  auto object = in.object();
  AdjustmentEntryView view;
  view.partitionId = object.required<std::string>("partition_id");
  view.originalDistance = object.required<float>("original_distance");
  view.adjustedDistance = object.required<float>("adjusted_distance");
  view.threshold = object.optional<float>("threshold");
  view.status = object.required<std::string>("status");
  view.factor = object.required<float>("factor");
  return view;
}

DralmParkingResponse DralmParkingResponse::from(const OrlanzaOwnerState& state, const FeatureVectors& featureVectors) {
  DralmParkingResponse response;
  const auto names = featureNameList();
  const bool predicts = state.model && !state.model->trees.empty();

  for (const auto& parked : state.parked) {
    PendingParkedView view{parked.id, parked.documentId, parked.distance, std::nullopt};
    if (predicts && state.collector && featureVectors) {
      if (auto vector = featureVectors(*state.collector, parked.id, scoringDocumentId(parked.id, parked.documentId))) {
        view.predictedScore = state.model->predictOne(*vector);
      }
    }
    response.pendingParked.push_back(std::move(view));
  }

  if (state.collector) {
    const auto& history = state.collector->interactionHistory;
    const std::size_t first = history.size() > 20 ? history.size() - 20 : 0;
    std::map<std::string, std::optional<std::vector<double>>> vectors;
    for (std::size_t i = first; i < history.size(); ++i) {
      const auto& record = history[i];
      auto known = vectors.find(record.id);
      if (known == vectors.end()) {
        std::optional<std::vector<double>> vector;
        if (featureVectors)
          vector = featureVectors(*state.collector, record.id, scoringDocumentId(record.id, record.documentId));
        known = vectors.emplace(record.id, std::move(vector)).first;
      }
      InteractionEventView view{record.timestamp,      record.id,   record.documentId, record.sentimentWeight,
                                record.responseLength, std::nullopt};
      if (known->second) view.featureVector = NamedFeatureVectorView::from(*known->second, names);
      response.recentInteractions.push_back(std::move(view));
    }
    response.interactionHistoryCount = static_cast<std::int64_t>(history.size());
    response.indicatorPeriods = {state.collector->periods};
  }

  if (state.lastSentiment) response.lastSentiment = SentimentView::from(*state.lastSentiment);
  for (const auto& entry : state.lastSearchEntries)
    response.lastSearchAdjustments.push_back(AdjustmentEntryView::from(entry));
  if (state.dataSet) response.datasetSize = static_cast<std::int64_t>(state.dataSet->inputs.size());
  response.isTrained = predicts;
  response.totalTrees = state.model ? static_cast<std::int64_t>(state.model->trees.size()) : 0;
  if (state.harmonyMemory) response.harmonyMemory = HarmonyMemoryView::from(*state.harmonyMemory);
  response.trajectory = state.lastTrajectory;
  return response;
}

void DralmParkingResponse::encode(Encoder& out) const {
  out.object()
      .field("pending_parked", pendingParked)
      .field("recent_interactions", recentInteractions)
      .field("last_sentiment", lastSentiment)
      .field("last_search_adjustments", lastSearchAdjustments)
      .field("interaction_history_count", interactionHistoryCount)
      .field("dataset_size", datasetSize)
      .field("minimum_training_samples", minimumTrainingSamples)
      .field("feature_vector_ready_at", featureVectorReadyAt)
      .field("is_trained", isTrained)
      .field("total_trees", totalTrees)
      .field("indicator_periods", indicatorPeriods)
      .field("harmony_memory", harmonyMemory)
      .field("trajectory", trajectory);
}

DralmParkingResponse DralmParkingResponse::decode(const Decoder& in) {
  auto object = in.object();
  DralmParkingResponse response;
  response.pendingParked = object.required<std::vector<PendingParkedView>>("pending_parked");
  response.recentInteractions = object.required<std::vector<InteractionEventView>>("recent_interactions");
  response.lastSentiment = object.optional<SentimentView>("last_sentiment");
  response.lastSearchAdjustments = object.required<std::vector<AdjustmentEntryView>>("last_search_adjustments");
  response.interactionHistoryCount = object.required<std::int64_t>("interaction_history_count");
  response.datasetSize = object.required<std::int64_t>("dataset_size");
  response.minimumTrainingSamples = object.required<std::int64_t>("minimum_training_samples");
  response.featureVectorReadyAt = object.required<std::int64_t>("feature_vector_ready_at");
  response.isTrained = object.required<bool>("is_trained");
  response.totalTrees = object.required<std::int64_t>("total_trees");
  response.indicatorPeriods = object.required<IndicatorPeriodsView>("indicator_periods");
  response.harmonyMemory = object.optional<HarmonyMemoryView>("harmony_memory");
  response.trajectory = object.optional<OrlanzaTrajectorySnapshot>("trajectory");
  return response;
}

}  // namespace quib
