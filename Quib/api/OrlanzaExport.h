// One owner's steering state as the steering routes show, export and
// import it (OrlanzaOwnerState), its portable form (OrlanzaExport: the
// state with a version, the time of export and the owner it was made for),
// and the counts an import answers with (OrlanzaExportSummary). Also the
// JSON form of the core's trajectory snapshot.
//
// OrlanzaExport keys: "version", "exported_at", "owner_id", "parked"
// (required) , "collector", "data_set", "model", "harmony_memory",
// "last_sentiment" (optional), "last_search_entries" (required),
// "last_trajectory" (optional); nested records keep their own keys. A
// model that could not be walked safely (GBTModel::fault over the
// learner's 14 features) is refused while decoding, so no route ever keeps
// one. Plain values.
#pragma once

#include "Quib/api/DralmState.h"
#include "Quib/api/OrlanzaSentiment.h"
#include "Quib/core/Orlanza.h"
#include "platform/json/CodecFwd.h"
#include "platform/time/Timestamp.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib {

template <>
struct RawStrings<OrlanzaTrajectorySnapshot::TrainingDecision> {
  static constexpr std::string_view typeName = "TrainingDecision";
  static constexpr std::array<std::pair<OrlanzaTrajectorySnapshot::TrainingDecision, std::string_view>, 4> values{{
      {OrlanzaTrajectorySnapshot::TrainingDecision::train, "train"},
      {OrlanzaTrajectorySnapshot::TrainingDecision::lightTrain, "light_train"},
      {OrlanzaTrajectorySnapshot::TrainingDecision::discard, "discard"},
      {OrlanzaTrajectorySnapshot::TrainingDecision::defer, "defer"},
  }};
};

template <>
struct RawStrings<OrlanzaTrajectorySnapshot::SessionBoundaryReason> {
  static constexpr std::string_view typeName = "SessionBoundaryReason";
  static constexpr std::array<std::pair<OrlanzaTrajectorySnapshot::SessionBoundaryReason, std::string_view>, 3> values{{
      {OrlanzaTrajectorySnapshot::SessionBoundaryReason::paceCollapse, "pace_collapse"},
      {OrlanzaTrajectorySnapshot::SessionBoundaryReason::attentivenessZero, "attentiveness_zero"},
      {OrlanzaTrajectorySnapshot::SessionBoundaryReason::both, "both"},
  }};
};

}  // namespace quib

QUIB_RAW_STRING_CODING(quib::OrlanzaTrajectorySnapshot::TrainingDecision)
QUIB_RAW_STRING_CODING(quib::OrlanzaTrajectorySnapshot::SessionBoundaryReason)

// "pace_score", "response_latency_seconds", "assistant_response_word_count",
// "attentiveness_score", "referenced_content", "answered_posed_question",
// "building", "posed_question", "engagement_composite",
// "training_decision", "session_boundary_detected",
// "session_boundary_reason", "resonance_excerpt", "resonance_document_id".
template <>
struct platform::json::Codec<quib::OrlanzaTrajectorySnapshot> {
  static void encode(Encoder& out, const quib::OrlanzaTrajectorySnapshot& snapshot);
  static quib::OrlanzaTrajectorySnapshot decode(const Decoder& in);
};

namespace quib {

// What the steering registry holds for one owner, besides the parked index.
struct OrlanzaOwnerState {
  // The number of features the learner's model reads.
  static constexpr std::size_t featureCount = 14;

  std::vector<OrlanzaParked> parked;
  std::optional<RetrievalDataCollector> collector;
  std::optional<DataSet> dataSet;
  std::optional<GBTModel> model;
  std::optional<HarmonyMemory> harmonyMemory;
  std::optional<OrlanzaSentiment> lastSentiment;
  std::vector<OrlanzaAdjustment::Entry> lastSearchEntries;
  std::optional<OrlanzaTrajectorySnapshot> lastTrajectory;
};

// "version", "exported_at", "owner_id", "parked_count",
// "interaction_history_count", "data_set_size", "is_trained",
// "total_trees", "has_harmony_memory".
struct OrlanzaExportSummary {
  std::int64_t version = 1;
  platform::time::Timestamp exportedAt;
  std::string ownerId;
  std::int64_t parkedCount = 0;
  std::int64_t interactionHistoryCount = 0;
  std::int64_t dataSetSize = 0;
  bool isTrained = false;
  std::int64_t totalTrees = 0;
  bool hasHarmonyMemory = false;

  void encode(platform::json::Encoder& out) const;
  static OrlanzaExportSummary decode(const platform::json::Decoder& in);
};

struct OrlanzaExport {
  std::int64_t version = 1;
  platform::time::Timestamp exportedAt;
  std::string ownerId;
  OrlanzaOwnerState state;

  OrlanzaExportSummary summary() const;

  void encode(platform::json::Encoder& out) const;
  static OrlanzaExport decode(const platform::json::Decoder& in);
};

}  // namespace quib
