#include "ZIZEZUderar/session/PromptCacheReuse.h"

#include <algorithm>

namespace zizezuderar::chat {
namespace {

using Kind = PromptCacheReuseDecision::Kind;

/// The cache holds a strict prefix of the prompt.
bool cacheIsStrictPrefix(const PromptCacheTurn& turn, const PromptCacheState& cache) {
  return cache.cachedTokens.size() < turn.promptTokens.size() &&
         std::equal(cache.cachedTokens.begin(), cache.cachedTokens.end(), turn.promptTokens.begin());
}

}  // namespace

std::optional<PromptCacheReuseDecision> ExtendCachedPrefixRule::reuse(const PromptCacheTurn& turn,
                                                                      const PromptCacheState& cache) const {
  if (cache.cachedTokens.empty() || !cache.isSynchronized || turn.carriesNewMedia || turn.carriesAttentionMask ||
      !cacheIsStrictPrefix(turn, cache)) {
    return std::nullopt;
  }
  Kind kind = Kind::extend;
  if (turn.usesSpeculativeDecoding) {
    if (cache.draftState == DraftCacheState::outOfStep) return std::nullopt;
    if (cache.draftState == DraftCacheState::mustRestart) kind = Kind::extendDroppingDraft;
  }
  return PromptCacheReuseDecision::extending(kind, static_cast<std::int64_t>(cache.cachedTokens.size()),
                                             turn.promptTokens);
}

std::optional<PromptCacheReuseDecision> AppendOnlyMediaRule::reuse(const PromptCacheTurn& turn,
                                                                   const PromptCacheState& cache) const {
  if (!turn.carriesNewMedia || !turn.canSplitPreparedMedia || turn.usesSpeculativeDecoding ||
      cache.cachedTokens.empty() || !cache.isSynchronized || !cacheIsStrictPrefix(turn, cache)) {
    return std::nullopt;
  }
  return PromptCacheReuseDecision::extending(Kind::appendMedia, static_cast<std::int64_t>(cache.cachedTokens.size()),
                                             turn.promptTokens);
}

std::optional<PromptCacheReuseDecision> RewindToCommonPrefixRule::reuse(const PromptCacheTurn& turn,
                                                                        const PromptCacheState& cache) const {
  if (cache.processedTokenCount == 0) return PromptCacheReuseDecision::keep();
  const auto mismatch = std::mismatch(turn.promptTokens.begin(), turn.promptTokens.end(), cache.cachedTokens.begin(),
                                      cache.cachedTokens.end());
  const auto keepCount = static_cast<std::int64_t>(mismatch.first - turn.promptTokens.begin());
  const std::int64_t trimCount = static_cast<std::int64_t>(cache.cachedTokens.size()) - keepCount;
  const bool usable = keepCount > 0 && keepCount < static_cast<std::int64_t>(turn.promptTokens.size()) &&
                      trimCount >= 1 && cache.isSynchronized && cache.maxTrimCount >= trimCount &&
                      !turn.carriesNewMedia && !turn.carriesPreparedMedia && !turn.carriesAttentionMask &&
                      !turn.carriesModelState;
  if (!usable) return PromptCacheReuseDecision::rebuild();
  if (!turn.usesSpeculativeDecoding) return PromptCacheReuseDecision::rewinding(Kind::rewind, keepCount, trimCount);
  switch (cache.draftState) {
    case DraftCacheState::inStep:
    case DraftCacheState::absent:
      return PromptCacheReuseDecision::rewinding(Kind::rewind, keepCount, trimCount);
    case DraftCacheState::resumable:
    case DraftCacheState::mustRestart:
      return PromptCacheReuseDecision::rewinding(Kind::rewindDroppingDraft, keepCount, trimCount);
    case DraftCacheState::outOfStep:
      break;
  }
  return PromptCacheReuseDecision::rebuild();
}

const std::vector<std::shared_ptr<const PromptCacheReuseRule>>& PromptCacheReusePolicy::standardRules() {
  static const std::vector<std::shared_ptr<const PromptCacheReuseRule>> rules = {
      std::make_shared<ExtendCachedPrefixRule>(), std::make_shared<AppendOnlyMediaRule>(),
      std::make_shared<RewindToCommonPrefixRule>()};
  return rules;
}

PromptCacheReuseDecision PromptCacheReusePolicy::decide(const PromptCacheTurn& turn,
                                                        const PromptCacheState& cache) const {
  for (const auto& rule : rules) {
    if (auto decision = rule->reuse(turn, cache)) return *decision;
  }
  return PromptCacheReuseDecision::rebuild();
}

}  // namespace zizezuderar::chat
