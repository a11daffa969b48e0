// The multi-token-prediction drafter contract: a small model that proposes
// the next tokens from the target model's own hidden states (and, for some
// drafters, the target's shared key/value tensors), and the keys of
// LMOutput::State through which a target hands those to the drafter.
//
// A target asked to emit ("mtp.emitDrafterState" true in the state it is
// given) writes "mtp.lastHiddenStates" ([batch, positions, features], every
// position of the pass) and may write the shared key/values by name
// ("full_attention" for its full-attention layers), their query offsets and
// the target cache each pair came from. Every key but "mtp.targetLayerIds"
// is transient: persistentTargetState() strips them before a state goes
// back to its owner.
//
// A drafter is used by one generation's task at a time; only
// validateCompatibility throws (MTPDrafterCompatibilityError).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ZIZEZUderar/generate/LogitProcessor.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar {

using MTPSharedKV = std::map<std::string, std::pair<nd::Array, nd::Array>>;

inline const LMOutput::Key<bool> mtpEmitFlagKey{"mtp.emitDrafterState"};
inline const LMOutput::Key<std::vector<std::int64_t>> mtpTargetLayerIdsKey{"mtp.targetLayerIds"};
inline const LMOutput::Key<std::int64_t> mtpCacheCheckpointIndexKey{"mtp.cacheCheckpointIndex"};
inline const LMOutput::Key<nd::Array> mtpLastHiddenStatesKey{"mtp.lastHiddenStates"};
inline const LMOutput::Key<MTPSharedKV> mtpSharedKVStatesKey{"mtp.sharedKVStates"};
inline const LMOutput::Key<std::map<std::string, std::int64_t>> mtpSharedKVOffsetsKey{"mtp.sharedKVOffsets"};
inline const LMOutput::Key<std::map<std::string, std::int64_t>> mtpSharedKVSourceIndicesKey{
    "mtp.sharedKVSourceIndices"};
inline const LMOutput::Key<nd::Array> mtpPositionDeltasKey{"mtp.positionDeltas"};

/// A drafter given a target it was not built for: "<drafter> requires
/// <expected>; received <actual>."
class MTPDrafterCompatibilityError : public std::runtime_error {
 public:
  MTPDrafterCompatibilityError(std::string drafter, std::string expected, std::string actual);
  const std::string& drafter() const noexcept { return drafter_; }
  const std::string& expected() const noexcept { return expected_; }
  const std::string& actual() const noexcept { return actual_; }

 private:
  std::string drafter_, expected_, actual_;
};

class MTPDrafterModel : public BaseLanguageModel {
 public:
  /// Throws MTPDrafterCompatibilityError when the target is not of the
  /// family or dimensions the drafter was built for.
  virtual void validateCompatibility(const LanguageModel& target) const = 0;
  /// True exactly when validateCompatibility does not throw.
  bool isCompatible(const LanguageModel& target) const;
  /// The largest block (one carried-over token plus drafted ones) the
  /// drafter handles; absent means any.
  virtual std::optional<std::int64_t> maximumBlockSize() const { return std::nullopt; }
  /// Drafts only when the target shares a "full_attention" key/value pair.
  virtual bool requiresSharedTargetKV() const { return true; }
  /// Needs the target's hidden states of every prompt position.
  virtual bool requiresPromptPrefill() const { return false; }
  /// Proposals are only valid for greedy decoding.
  virtual bool requiresGreedySampling() const { return false; }
  /// The target layers whose hidden states the drafter reads; absent means
  /// the target's final hidden state.
  virtual std::optional<std::vector<std::int64_t>> targetLayerIds() const { return std::nullopt; }
  /// The blockSize - 1 tokens proposed after `lastToken` (not yet in the
  /// target cache, at absolute position `queryOffset`), given the target's
  /// hidden state of the position that produced it ([batch, 1, features]).
  virtual nd::Array draftBlock(LanguageModel& target, const nd::Array& lastToken, const nd::Array& lastHidden,
                               const MTPSharedKV& sharedKV, const std::optional<nd::Array>& positionDeltas,
                               std::int64_t queryOffset, std::int64_t blockSize, LogitSampler& sampler) = 0;
};

/// The state without its transient drafter entries; absent when nothing
/// remains.
std::optional<LMOutput::State> persistentTargetState(const std::optional<LMOutput::State>& state);

}  // namespace zizezuderar
