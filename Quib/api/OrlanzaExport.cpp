#include "Quib/api/OrlanzaExport.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace platform::json {

using quib::OrlanzaTrajectorySnapshot;

void Codec<OrlanzaTrajectorySnapshot>::encode(Encoder& out, const OrlanzaTrajectorySnapshot& snapshot) {
  out.object()
      .field("pace_score", snapshot.paceScore)
      .field("response_latency_seconds", snapshot.responseLatencySeconds)
      .field("assistant_response_word_count", snapshot.assistantResponseWordCount)
      .field("attentiveness_score", snapshot.attentivenessScore)
      .field("referenced_content", snapshot.referencedContent)
      .field("answered_posed_question", snapshot.answeredPosedQuestion)
      .field("building", snapshot.building)
      .field("posed_question", snapshot.posedQuestion)
      .field("engagement_composite", snapshot.engagementComposite)
      .field("training_decision", snapshot.trainingDecision)
      .field("session_boundary_detected", snapshot.sessionBoundaryDetected)
      .field("session_boundary_reason", snapshot.sessionBoundaryReason)
      .field("resonance_excerpt", snapshot.resonanceExcerpt)
      .field("resonance_document_id", snapshot.resonanceDocumentId);
}

OrlanzaTrajectorySnapshot Codec<OrlanzaTrajectorySnapshot>::decode(const Decoder& in) {
  auto object = in.object();
  OrlanzaTrajectorySnapshot snapshot;
  snapshot.paceScore = object.required<double>("pace_score");
  snapshot.responseLatencySeconds = object.required<double>("response_latency_seconds");
  snapshot.assistantResponseWordCount = object.required<std::int64_t>("assistant_response_word_count");
  snapshot.attentivenessScore = object.required<double>("attentiveness_score");
  snapshot.referencedContent = object.required<bool>("referenced_content");
  snapshot.answeredPosedQuestion = object.optional<bool>("answered_posed_question");
  snapshot.building = object.required<bool>("building");
  snapshot.posedQuestion = object.optional<std::string>("posed_question");
  snapshot.engagementComposite = object.required<double>("engagement_composite");
  snapshot.trainingDecision = object.required<OrlanzaTrajectorySnapshot::TrainingDecision>("training_decision");
  snapshot.sessionBoundaryDetected = object.required<bool>("session_boundary_detected");
  snapshot.sessionBoundaryReason =
      object.optional<OrlanzaTrajectorySnapshot::SessionBoundaryReason>("session_boundary_reason");
  snapshot.resonanceExcerpt = object.optional<std::string>("resonance_excerpt");
  snapshot.resonanceDocumentId = object.optional<std::string>("resonance_document_id");
  return snapshot;
}

}  // namespace platform::json

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;
using platform::time::Timestamp;

void OrlanzaExportSummary::encode(Encoder& out) const {
  out.object()
      .field("version", version)
      .field("exported_at", exportedAt)
      .field("owner_id", ownerId)
      .field("parked_count", parkedCount)
      .field("interaction_history_count", interactionHistoryCount)
      .field("data_set_size", dataSetSize)
      .field("is_trained", isTrained)
      .field("total_trees", totalTrees)
      .field("has_harmony_memory", hasHarmonyMemory);
}

OrlanzaExportSummary OrlanzaExportSummary::decode(const Decoder& in) {
  auto object = in.object();
  OrlanzaExportSummary summary;
  summary.version = object.required<std::int64_t>("version");
  summary.exportedAt = object.required<Timestamp>("exported_at");
  summary.ownerId = object.required<std::string>("owner_id");
  summary.parkedCount = object.required<std::int64_t>("parked_count");
  summary.interactionHistoryCount = object.required<std::int64_t>("interaction_history_count");
  summary.dataSetSize = object.required<std::int64_t>("data_set_size");
  summary.isTrained = object.required<bool>("is_trained");
  summary.totalTrees = object.required<std::int64_t>("total_trees");
  summary.hasHarmonyMemory = object.required<bool>("has_harmony_memory");
  return summary;
}

OrlanzaExportSummary OrlanzaExport::summary() const {
  OrlanzaExportSummary summary;
  summary.version = version;
  summary.exportedAt = exportedAt;
  summary.ownerId = ownerId;
  summary.parkedCount = static_cast<std::int64_t>(state.parked.size());
  summary.interactionHistoryCount =
      state.collector ? static_cast<std::int64_t>(state.collector->interactionHistory.size()) : 0;
  summary.dataSetSize = state.dataSet ? static_cast<std::int64_t>(state.dataSet->inputs.size()) : 0;
  summary.totalTrees = state.model ? static_cast<std::int64_t>(state.model->trees.size()) : 0;
  summary.isTrained = summary.totalTrees != 0;
  summary.hasHarmonyMemory = state.harmonyMemory.has_value();
  return summary;
}

void OrlanzaExport::encode(Encoder& out) const {
  out.object()
      .field("version", version)
      .field("exported_at", exportedAt)
      .field("owner_id", ownerId)
      .field("parked", state.parked)
      .field("collector", state.collector)
      .field("data_set", state.dataSet)
      .field("model", state.model)
      .field("harmony_memory", state.harmonyMemory)
      .field("last_sentiment", state.lastSentiment)
      .field("last_search_entries", state.lastSearchEntries)
      .field("last_trajectory", state.lastTrajectory);
}

OrlanzaExport OrlanzaExport::decode(const Decoder& in) {
  auto object = in.object();
  OrlanzaExport exported;
  exported.version = object.required<std::int64_t>("version");
  exported.exportedAt = object.required<Timestamp>("exported_at");
  exported.ownerId = object.required<std::string>("owner_id");
  exported.state.parked = object.required<std::vector<OrlanzaParked>>("parked");
  exported.state.collector = object.optional<RetrievalDataCollector>("collector");
  exported.state.dataSet = object.optional<DataSet>("data_set");
  exported.state.model = object.optional<GBTModel>("model");
  if (exported.state.model) {
    if (auto fault = exported.state.model->fault(OrlanzaOwnerState::featureCount)) {
      object.member("model").failCorrupted("The model cannot be used: " + *fault + ".");
    }
  }
  exported.state.harmonyMemory = object.optional<HarmonyMemory>("harmony_memory");
  exported.state.lastSentiment = object.optional<OrlanzaSentiment>("last_sentiment");
  exported.state.lastSearchEntries = object.required<std::vector<OrlanzaAdjustment::Entry>>("last_search_entries");
  exported.state.lastTrajectory = object.optional<OrlanzaTrajectorySnapshot>("last_trajectory");
  return exported;
}

}  // namespace quib
