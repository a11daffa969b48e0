// ScriptedDrafter: a multi-token-prediction drafter for tests, paired with a
// ForcedSequenceModel target of the same script and prompt length.
//
// It proposes what the target will choose after the last token (read from
// the target's hidden state, which that target sets to the position), but
// in round r only the first `agreements[r]` proposals are right (every
// proposal past the listed rounds is right); a wrong proposal is the right
// token plus one, modulo the vocabulary. It needs no shared key/values
// unless asked, and records the block size of each call. Its compatibility
// check refuses targets when `refuse` is set ("ScriptedDrafter requires
// hidden size 1; received <refuse>."). Used by one generation at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/generate/MTPDrafter.h"

namespace zizezuderar::testing {

class ScriptedDrafter final : public MTPDrafterModel {
 public:
  ScriptedDrafter(std::int64_t vocabularySize, std::int64_t promptLength, std::vector<TokenId> script,
                  TokenId filler = 0);

  void validateCompatibility(const LanguageModel& target) const override;
  std::optional<std::int64_t> maximumBlockSize() const override { return maximumBlock; }
  bool requiresSharedTargetKV() const override { return sharedKVRequired; }
  bool requiresGreedySampling() const override { return greedyOnly; }
  nd::Array draftBlock(LanguageModel& target, const nd::Array& lastToken, const nd::Array& lastHidden,
                       const MTPSharedKV& sharedKV, const std::optional<nd::Array>& positionDeltas,
                       std::int64_t queryOffset, std::int64_t blockSize, LogitSampler& sampler) override;

  std::vector<std::int64_t> agreements;
  std::optional<std::int64_t> maximumBlock;
  bool sharedKVRequired = false;
  bool greedyOnly = false;
  std::optional<std::string> refuse;
  /// The block size of each draftBlock call.
  std::vector<std::int64_t> calls;

 private:
  std::int64_t vocabularySize_;
  std::int64_t promptLength_;
  std::vector<TokenId> script_;
  TokenId filler_;
};

}  // namespace zizezuderar::testing
