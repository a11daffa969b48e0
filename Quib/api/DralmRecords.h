// The bodies of the steering learner's routes: the requests (whose scope
// names the owner; the import also carries an export) and the views of an
// owner's learner that the routes answer with: the boosted-tree model
// flattened tree by tree, the reset and import answers, and the parking
// view of parked retrievals, recent interactions, the last sentiment and
// the last search's adjustments.
//
// Keys are snake case in the order below; absent optionals are left out,
// never null; on reading every other key is required and unknown keys are
// ignored. The builders only read their inputs and never fail; writing
// fails (platform::json::EncodeError) on a stored number that is not
// finite. Plain values.
#pragma once

#include "Quib/api/DralmState.h"
#include "Quib/api/OrlanzaExport.h"
#include "Quib/core/QuibRequest.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

// The names of the learner's 14 feature positions, in order.
inline constexpr std::array<std::string_view, 14> dralmFeatureNames{
    "ema_wa", "sma_wa", "macd", "macd_signal", "macd_prev_signal",
    "avg_vol_change", "volume_weighted_avg", "stochastic_k", "stochastic_d", "momentum",
    "velocity", "avg_sentiment", "pace", "attentiveness"};

#define QUIB_DRALM_CODING(Record)                  \
  void encode(platform::json::Encoder& out) const; \
  static Record decode(const platform::json::Decoder& in);

// "quib".
struct DralmGBTRequest {
  QuibRequest quib;
  QUIB_DRALM_CODING(DralmGBTRequest)
};

// "quib", "export" (decoded, and its model checked, in full).
struct DralmImportRequest {
  QuibRequest quib;
  OrlanzaExport exported;
  QUIB_DRALM_CODING(DralmImportRequest)
};

// "n_estimators", "max_depth", "learning_rate", "subsample",
// "colsample_by_tree", "reg_lambda", "reg_alpha", "min_child_weight",
// "min_split_gain".
struct GBTHyperparametersView {
  GBTHyperparameters values;
  QUIB_DRALM_CODING(GBTHyperparametersView)
};

// "ema_period", "sma_period", "macd_fast", "macd_slow",
// "macd_signal_period", "stoch_k_period", "stoch_d_signal",
// "momentum_period", "velocity_period", "avg_vol_period", "vwa_period".
struct IndicatorPeriodsView {
  IndicatorPeriods periods;
  QUIB_DRALM_CODING(IndicatorPeriodsView)
};

// "generation", "should_run", "warmup_remaining", "current_par",
// "current_bw", "active_periods", "best_fitness" (lowest finite fitness,
// when there is one), "evaluated_harmonies".
struct HarmonyMemoryView {
  std::int64_t generation = 0;
  bool shouldRun = false;
  std::int64_t warmupRemaining = 0;
  double currentPar = 0;
  std::int64_t currentBW = 0;
  IndicatorPeriodsView activePeriods;
  std::optional<double> bestFitness;
  std::int64_t evaluatedHarmonies = 0;

  static HarmonyMemoryView from(const HarmonyMemory& memory);
  QUIB_DRALM_CODING(HarmonyMemoryView)
};

// "index", "is_leaf", "feature_index", "feature_name", "threshold",
// "left_child", "right_child", "leaf_value".
struct GBTNodeView {
  std::int64_t index = 0;
  bool isLeaf = false;
  std::int64_t featureIndex = -1;
  std::string featureName;
  double threshold = 0;
  std::int64_t leftChild = -1;
  std::int64_t rightChild = -1;
  double leafValue = 0;
  QUIB_DRALM_CODING(GBTNodeView)
};

// "index", "node_count", "nodes".
struct GBTTreeView {
  std::int64_t index = 0;
  std::int64_t nodeCount = 0;
  std::vector<GBTNodeView> nodes;

  // The nodes in stored order; a split's feature is named from
  // `featureNames` ("leaf" for -1, "unknown[<index>]" outside the list).
  static GBTTreeView from(std::int64_t index, const GBTTree& tree, const std::vector<std::string_view>& featureNames);
  QUIB_DRALM_CODING(GBTTreeView)
};

// "is_trained", "total_trees", "initial_prediction", "peak_dataset_size",
// "dataset_size", "minimum_training_samples", "interaction_history_count",
// "parked_count", "feature_names", "hyperparameters", "indicator_periods",
// "harmony_memory", "trees".
struct DralmGBTResponse {
  bool isTrained = false;
  std::int64_t totalTrees = 0;
  double initialPrediction = 0.5;
  std::int64_t peakDatasetSize = 0;
  std::int64_t datasetSize = 0;
  std::int64_t minimumTrainingSamples = 5;
  std::int64_t interactionHistoryCount = 0;
  std::int64_t parkedCount = 0;
  std::vector<std::string> featureNames;
  GBTHyperparametersView hyperparameters;
  IndicatorPeriodsView indicatorPeriods;
  std::optional<HarmonyMemoryView> harmonyMemory;
  std::vector<GBTTreeView> trees;

  static DralmGBTResponse from(const OrlanzaOwnerState& state);
  QUIB_DRALM_CODING(DralmGBTResponse)
};

// "reset", "owner_id".
struct DralmResetResponse {
  bool reset = false;
  std::string ownerId;
  QUIB_DRALM_CODING(DralmResetResponse)
};

// "imported", "owner_id", "summary".
struct DralmImportResponse {
  bool imported = true;
  std::string ownerId;
  OrlanzaExportSummary summary;
  QUIB_DRALM_CODING(DralmImportResponse)
};

// "name", "value".
struct FeaturePairView {
  std::string name;
  double value = 0;
  QUIB_DRALM_CODING(FeaturePairView)
};

// "pairs": position i of the values named by position i of the names, as
// far as the shorter list goes.
struct NamedFeatureVectorView {
  std::vector<FeaturePairView> pairs;

  static NamedFeatureVectorView from(const std::vector<double>& values, const std::vector<std::string_view>& names);
  QUIB_DRALM_CODING(NamedFeatureVectorView)
};

// "id", "document_id", "distance", "predicted_score".
struct PendingParkedView {
  std::string id;
  std::string documentId;
  float distance = 0;
  std::optional<double> predictedScore;
  QUIB_DRALM_CODING(PendingParkedView)
};

// "timestamp", "partition_id", "document_id", "sentiment_weight",
// "response_length", "feature_vector".
struct InteractionEventView {
  platform::time::Timestamp timestamp;
  std::string partitionId;
  std::string documentId;
  double sentimentWeight = 0;
  std::int64_t responseLength = 0;
  std::optional<NamedFeatureVectorView> featureVector;
  QUIB_DRALM_CODING(InteractionEventView)
};

// "sentiment", "emotional_tones", "reaction_types" (display labels),
// "key_phrases", "confidence", "notes", "weight".
struct SentimentView {
  std::string sentiment;
  std::vector<std::string> emotionalTones;
  std::vector<std::string> reactionTypes;
  std::vector<std::string> keyPhrases;
  double confidence = 0;
  std::string notes;
  double weight = 0;

  static SentimentView from(const OrlanzaSentiment& sentiment);
  QUIB_DRALM_CODING(SentimentView)
};

// "partition_id", "original_distance", "adjusted_distance", "threshold"
// (left out when infinite), "status" ("dropped", "boosted", "demoted" or
// "unchanged"), "factor".
struct AdjustmentEntryView {
  std::string partitionId;
  float originalDistance = 0;
  float adjustedDistance = 0;
  std::optional<float> threshold;
  std::string status;
  float factor = 1;

  static AdjustmentEntryView from(const OrlanzaAdjustment::Entry& entry);
  QUIB_DRALM_CODING(AdjustmentEntryView)
};

// "pending_parked", "recent_interactions", "last_sentiment",
// "last_search_adjustments", "interaction_history_count", "dataset_size",
// "minimum_training_samples", "feature_vector_ready_at", "is_trained",
// "total_trees", "indicator_periods", "harmony_memory", "trajectory".
struct DralmParkingResponse {
  // The feature vector of a partition (its id and its document id) from
  // the owner's collector, or nothing when none can be made yet.
  using FeatureVectors = std::function<std::optional<std::vector<double>>(
      const RetrievalDataCollector& collector, const std::string& partitionId, const std::string& documentId)>;

  std::vector<PendingParkedView> pendingParked;
  std::vector<InteractionEventView> recentInteractions;
  std::optional<SentimentView> lastSentiment;
  std::vector<AdjustmentEntryView> lastSearchAdjustments;
  std::int64_t interactionHistoryCount = 0;
  std::int64_t datasetSize = 0;
  std::int64_t minimumTrainingSamples = 5;
  std::int64_t featureVectorReadyAt = 20;
  bool isTrained = false;
  std::int64_t totalTrees = 0;
  IndicatorPeriodsView indicatorPeriods;
  std::optional<HarmonyMemoryView> harmonyMemory;
  std::optional<OrlanzaTrajectorySnapshot> trajectory;

  // The view of one owner's state: every parked item (scored by the model
  // when it has a tree, the owner has a collector and a feature vector can
  // be made, the item's own id standing in for an empty document id), the
  // last 20 interactions oldest first (feature vectors made once per
  // partition id), and the rest as the keys say.
  static DralmParkingResponse from(const OrlanzaOwnerState& state, const FeatureVectors& featureVectors);
  QUIB_DRALM_CODING(DralmParkingResponse)
};

#undef QUIB_DRALM_CODING

}  // namespace quib
