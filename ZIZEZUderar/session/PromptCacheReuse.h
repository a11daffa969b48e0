// How much of a session's KV cache serves the next prompt: the turn's
// description (PromptCacheTurn), the cache's (PromptCacheState), the answer
// (PromptCacheReuseDecision), the rule interface and the three standard
// rules, asked in order by PromptCacheReusePolicy. Rules only decide; the
// turn loop trims caches and cuts the input.
//
// The standard rules, in order:
// - ExtendCachedPrefixRule: a synchronized, non-empty cache whose tokens
//   are a strict prefix of the prompt, without new media or attention mask,
//   is extended (dropping the draft side when a stateful drafter must
//   restart; not at all when a draft cache is out of step);
// - AppendOnlyMediaRule: the same shape with new media and a model that can
//   split its prepared input, without speculation;
// - RewindToCommonPrefixRule: keep an unused cache, otherwise trim to the
//   common prefix when at least one prompt token remains, the layers can
//   trim that far and nothing else (media, mask, model state) is carried;
//   rebuild otherwise. It always answers.
//
// Values and stateless rules; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"

namespace zizezuderar::chat {

struct PromptCacheTurn {
  std::vector<TokenId> promptTokens;
  bool carriesNewMedia = false;
  bool carriesPreparedMedia = false;
  bool carriesAttentionMask = false;
  bool carriesModelState = false;
  bool isToolResultContinuation = false;
  std::vector<TokenId> previousGenerationUncommittedTokens;
  std::optional<std::int64_t> structuredToolCallCount;
  bool usesSpeculativeDecoding = false;
  bool canSplitPreparedMedia = false;
};

enum class DraftCacheState { inStep, resumable, absent, mustRestart, outOfStep };

struct PromptCacheState {
  std::vector<TokenId> cachedTokens;
  std::int64_t processedTokenCount = 0;
  bool isSynchronized = false;
  DraftCacheState draftState = DraftCacheState::outOfStep;
  std::int64_t maxTrimCount = 0;
};

struct PromptCacheReuseDecision {
  enum class Kind { extend, extendDroppingDraft, appendMedia, rewind, rewindDroppingDraft, keep, rebuild };

  Kind kind = Kind::rebuild;
  /// extend, extendDroppingDraft, appendMedia: positions already cached and
  /// the tokens the cache holds after the prefill.
  std::int64_t cachedCount = 0;
  std::vector<TokenId> tokens;
  /// rewind, rewindDroppingDraft.
  std::int64_t keepCount = 0;
  std::int64_t trimCount = 0;

  static PromptCacheReuseDecision extending(Kind kind, std::int64_t cachedCount, std::vector<TokenId> tokens) {
    return {kind, cachedCount, std::move(tokens), 0, 0};
  }
  static PromptCacheReuseDecision rewinding(Kind kind, std::int64_t keepCount, std::int64_t trimCount) {
    return {kind, 0, {}, keepCount, trimCount};
  }
  static PromptCacheReuseDecision keep() { return {Kind::keep, 0, {}, 0, 0}; }
  static PromptCacheReuseDecision rebuild() { return {Kind::rebuild, 0, {}, 0, 0}; }
  bool operator==(const PromptCacheReuseDecision&) const = default;
};

class PromptCacheReuseRule {
 public:
  virtual ~PromptCacheReuseRule() = default;
  /// Nothing when the rule does not apply.
  virtual std::optional<PromptCacheReuseDecision> reuse(const PromptCacheTurn& turn,
                                                        const PromptCacheState& cache) const = 0;
};

class ExtendCachedPrefixRule final : public PromptCacheReuseRule {
 public:
  std::optional<PromptCacheReuseDecision> reuse(const PromptCacheTurn& turn,
                                                const PromptCacheState& cache) const override;
};

class AppendOnlyMediaRule final : public PromptCacheReuseRule {
 public:
  std::optional<PromptCacheReuseDecision> reuse(const PromptCacheTurn& turn,
                                                const PromptCacheState& cache) const override;
};

class RewindToCommonPrefixRule final : public PromptCacheReuseRule {
 public:
  std::optional<PromptCacheReuseDecision> reuse(const PromptCacheTurn& turn,
                                                const PromptCacheState& cache) const override;
};

struct PromptCacheReusePolicy {
  std::vector<std::shared_ptr<const PromptCacheReuseRule>> rules;

  /// Extend, append-only media, rewind; built once.
  static const std::vector<std::shared_ptr<const PromptCacheReuseRule>>& standardRules();
  /// The first rule's answer; `rebuild` when none answers.
  PromptCacheReuseDecision decide(const PromptCacheTurn& turn, const PromptCacheState& cache) const;
};

}  // namespace zizezuderar::chat
