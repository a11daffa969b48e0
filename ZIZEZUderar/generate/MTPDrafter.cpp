#include "ZIZEZUderar/generate/MTPDrafter.h"

namespace zizezuderar {

MTPDrafterCompatibilityError::MTPDrafterCompatibilityError(std::string drafter, std::string expected,
                                                           std::string actual)
    : std::runtime_error(drafter + " requires " + expected + "; received " + actual + "."),
      drafter_(std::move(drafter)),
      expected_(std::move(expected)),
      actual_(std::move(actual)) {}

bool MTPDrafterModel::isCompatible(const LanguageModel& target) const {
  try {
    validateCompatibility(target);
    return true;
  } catch (const MTPDrafterCompatibilityError&) {
    return false;
  }
}

namespace {

template <class T>
void remove(LMOutput::State& state, const LMOutput::Key<T>& key) {
  state.set<T>(key, std::nullopt);
}

}  // namespace

std::optional<LMOutput::State> persistentTargetState(const std::optional<LMOutput::State>& state) {
  if (!state) return std::nullopt;
  LMOutput::State kept = *state;
  remove(kept, mtpEmitFlagKey);
  remove(kept, mtpCacheCheckpointIndexKey);
  remove(kept, mtpLastHiddenStatesKey);
  remove(kept, mtpSharedKVStatesKey);
  remove(kept, mtpSharedKVSourceIndicesKey);
  remove(kept, mtpSharedKVOffsetsKey);
  remove(kept, mtpPositionDeltasKey);
  if (kept.isEmpty()) return std::nullopt;
  return kept;
}

}  // namespace zizezuderar
