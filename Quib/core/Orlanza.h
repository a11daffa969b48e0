// The steering component as the service core uses it: the steering
// registry of every owner (the partitions parked from retrievals for later
// learning, the search entries of the last turn and the last trajectory
// snapshot), held in memory behind a reader-writer lock, and the sampling
// tone of a turn's steering adjustments.
//
// The registry is absent until the first park or write creates it. Parking
// never fails. Thread-safe.
#pragma once

#include "Lattix/index/OrlanzaAdjustment.h"
#include "Quib/core/CoreRecords.h"
#include "Quib/core/QuibLogger.h"
#include "Quib/core/QuibRegistry.h"
#include "Quib/core/QuibRequest.h"
#include "Quib/core/ReadWriteValue.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quib {

using OrlanzaAdjustment = lattix::OrlanzaAdjustment;

// How the user's last reply was judged: pace, attentiveness, engagement,
// what the learner did with the turn, whether the reply began a new
// session (a change of topic), and the passage that resonated.
struct OrlanzaTrajectorySnapshot {
  enum class TrainingDecision { train, lightTrain, discard, defer };
  enum class SessionBoundaryReason { paceCollapse, attentivenessZero, both };

  double paceScore = 0;
  double responseLatencySeconds = 0;
  std::int64_t assistantResponseWordCount = 0;
  double attentivenessScore = 0;
  bool referencedContent = false;
  std::optional<bool> answeredPosedQuestion;
  bool building = false;
  std::optional<std::string> posedQuestion;
  double engagementComposite = 0;
  TrainingDecision trainingDecision = TrainingDecision::defer;
  bool sessionBoundaryDetected = false;
  std::optional<SessionBoundaryReason> sessionBoundaryReason;
  std::optional<std::string> resonanceExcerpt;
  std::optional<std::string> resonanceDocumentId;

  friend bool operator==(const OrlanzaTrajectorySnapshot&, const OrlanzaTrajectorySnapshot&) = default;
};

// One retrieved partition kept, with its distance, as training material.
struct ParkedEntry {
  Partition partition;
  float score = 0;
  platform::time::Timestamp parkedAt;
};

struct OrlanzaRegistry {
  std::map<QuibRegistry::Owner, std::vector<ParkedEntry>> parked;
  std::map<QuibRegistry::Owner, std::vector<OrlanzaAdjustment::Entry>> lastSearchEntries;
  std::map<QuibRegistry::Owner, OrlanzaTrajectorySnapshot> lastTrajectories;
};

// The sampling settings steering suggests for a turn.
struct OrlanzaTone {
  float temperature = 0.4f;
  float topP = 0.9f;
  float repetitionPenalty = 1.1f;
  std::int64_t repetitionContextSize = 20;

  // The tone of a turn's adjustments. Steering learns no tone from
  // adjustments yet, so every list gives the neutral tone above.
  static OrlanzaTone from(const std::vector<OrlanzaAdjustment>& adjustments);
};

class Orlanza {
 public:
  explicit Orlanza(QuibLogger logger) : logger_(std::move(logger)) {}

  // Records each (score, partition) pair, stamped now, as a parked entry of
  // the request's owner, and logs how many were parked.
  void park(const std::vector<std::pair<float, Partition>>& data, const QuibRequest& request);

  // The registry, absent until something was recorded.
  ReadWriteValue<std::optional<OrlanzaRegistry>>& cache() noexcept { return cache_; }
  const ReadWriteValue<std::optional<OrlanzaRegistry>>& cache() const noexcept { return cache_; }

 private:
  QuibLogger logger_;
  ReadWriteValue<std::optional<OrlanzaRegistry>> cache_{std::nullopt};
};

}  // namespace quib
