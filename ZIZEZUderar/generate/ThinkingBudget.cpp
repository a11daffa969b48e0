#include "ZIZEZUderar/generate/ThinkingBudget.h"

#include <algorithm>
#include <limits>

#include "array/Ops.h"

namespace zizezuderar {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::vector<TokenId> checkedIds(std::vector<TokenId> ids) {
  for (TokenId id : ids) {
    if (id < 0 || id > std::numeric_limits<std::int32_t>::max()) throw ThinkingBudgetError::invalidTokenID(id);
  }
  return ids;
}

std::vector<TokenId> encodeBoundary(const std::string& text, const Tokenizer& tokenizer) {
  std::vector<TokenId> ids = tokenizer.encode(text, false);
  if (ids.empty()) throw ThinkingBudgetError::unencodableBoundary(text);
  return checkedIds(std::move(ids));
}

bool startsWith(const std::vector<TokenId>& sequence, const std::vector<TokenId>& prefix, std::size_t from,
                std::size_t length) {
  return std::equal(prefix.begin() + static_cast<std::ptrdiff_t>(from),
                    prefix.begin() + static_cast<std::ptrdiff_t>(from + length), sequence.begin());
}

/// The longest suffix of `pending` with which a strictly longer candidate
/// begins.
std::vector<TokenId> longestSuffixThatIsProperPrefix(const std::vector<TokenId>& pending,
                                                     const std::vector<std::vector<TokenId>>& candidates) {
  std::size_t longest = 0;
  for (const auto& candidate : candidates) longest = std::max(longest, candidate.size());
  if (longest == 0) return {};
  for (std::size_t length = std::min(longest - 1, pending.size()); length > 0; --length) {
    const std::size_t from = pending.size() - length;
    for (const auto& candidate : candidates) {
      if (candidate.size() > length && startsWith(candidate, pending, from, length)) {
        return std::vector<TokenId>(pending.begin() + static_cast<std::ptrdiff_t>(from), pending.end());
      }
    }
  }
  return {};
}

/// Every position but the allowed ones gets the most negative finite value;
/// the allowed keep their logits or get 0. Unusable lists change nothing.
nd::Array constrain(const nd::Array& logits, const std::vector<TokenId>& allowed, bool preservingAllowedLogits) {
  const std::int64_t vocabulary = logits.dim(-1);
  if (allowed.empty()) return logits;
  for (TokenId id : allowed) {
    if (id < 0 || id >= vocabulary) return logits;
  }
  nd::Shape shape(static_cast<std::size_t>(logits.ndim()), 1);
  shape.back() = static_cast<std::int64_t>(allowed.size());
  nd::Array indices = nd::fromVector(std::vector<std::int64_t>(allowed.begin(), allowed.end()), shape);
  nd::Shape broadcast = logits.shape();
  broadcast.back() = shape.back();
  indices = nd::broadcastTo(indices, broadcast);
  const nd::Array values =
      preservingAllowedLogits ? nd::takeAlongAxis(logits, indices, -1) : nd::zeros(broadcast, logits.dtype());
  const nd::Array masked = nd::broadcastTo(nd::maskFill(logits.dtype()), logits.shape());
  return nd::putAlongAxis(nd::copy(masked), indices, values, -1);
}

}  // namespace

ThinkingBudgetError ThinkingBudgetError::invalidMaximumTokenCount(std::int64_t count) {
  return {Kind::invalidMaximumTokenCount,
          "Thinking budget maximumTokenCount must be non-negative; received " + std::to_string(count) + "."};
}

ThinkingBudgetError ThinkingBudgetError::invalidMinimumAnswerTokenCount(std::int64_t count) {
  return {Kind::invalidMinimumAnswerTokenCount,
          "Thinking budget minimumAnswerTokenCount must be non-negative; received " + std::to_string(count) + "."};
}

ThinkingBudgetError ThinkingBudgetError::unencodableBoundary(const std::string& text) {
  return {Kind::unencodableBoundary, "The tokenizer could not encode reasoning boundary " + quoted(text) + "."};
}

ThinkingBudgetError ThinkingBudgetError::unencodableTransition(const std::string& text) {
  return {Kind::unencodableTransition,
          "The tokenizer could not encode thinking-budget transition " + quoted(text) + "."};
}

ThinkingBudgetError ThinkingBudgetError::invalidTokenID(TokenId id) {
  return {Kind::invalidTokenID, "The tokenizer produced invalid thinking-budget token ID " + std::to_string(id) + "."};
}

ThinkingBudgetError ThinkingBudgetError::insufficientGenerationTokenLimit(std::int64_t required, std::int64_t actual) {
  return {Kind::insufficientGenerationTokenLimit,
          "Thinking budget requires maxTokens >= " + std::to_string(required) +
              " to leave room for the budget, Unicode/protocol headroom and answer reserve; received " +
              std::to_string(actual) + "."};
}

ThinkingBudgetError ThinkingBudgetError::unsupportedReasoningProtocol() {
  return {Kind::unsupportedReasoningProtocol,
          "This model's reasoning protocol does not declare a safe budget transition. Supply "
          "ThinkingBudgetConfiguration.transitionOverride to opt in explicitly."};
}

ThinkingBudgetError ThinkingBudgetError::generationTokenRequirementOverflow() {
  return {Kind::generationTokenRequirementOverflow,
          "Thinking budget, protocol headroom and answer reserve exceed the supported token count."};
}

ThinkingBudgetConfiguration ThinkingBudgetConfiguration::make(std::int64_t maximumTokenCount,
                                                              std::int64_t minimumAnswerTokenCount,
                                                              std::optional<ReasoningBudgetTransition> transition) {
  if (maximumTokenCount < 0) throw ThinkingBudgetError::invalidMaximumTokenCount(maximumTokenCount);
  if (minimumAnswerTokenCount < 0) throw ThinkingBudgetError::invalidMinimumAnswerTokenCount(minimumAnswerTokenCount);
  return {maximumTokenCount, minimumAnswerTokenCount, std::move(transition)};
}

ThinkingBudgetPlan ThinkingBudgetPlan::make(const ThinkingBudgetConfiguration& configuration,
                                            const ReasoningConfig& reasoning,
                                            std::shared_ptr<const Tokenizer> tokenizer) {
  const std::optional<ReasoningBudgetTransition> transition =
      configuration.transitionOverride ? configuration.transitionOverride : reasoning.budgetTransition;
  if (!transition) throw ThinkingBudgetError::unsupportedReasoningProtocol();
  ThinkingBudgetPlan plan;
  plan.configuration = configuration;
  plan.startTokenIDs = encodeBoundary(reasoning.startDelimiter, *tokenizer);
  std::vector<std::string> ends{reasoning.endDelimiter};
  ends.insert(ends.end(), reasoning.implicitEndDelimiters.begin(), reasoning.implicitEndDelimiters.end());
  for (const std::string& end : ends) {
    std::vector<TokenId> sequence = encodeBoundary(end, *tokenizer);
    if (std::find(plan.endTokenSequences.begin(), plan.endTokenSequences.end(), sequence) ==
        plan.endTokenSequences.end()) {
      plan.endTokenSequences.push_back(std::move(sequence));
    }
  }
  const std::string text = transition->beforeEndDelimiter + reasoning.endDelimiter + transition->afterEndDelimiter;
  std::vector<TokenId> forced = tokenizer->encode(text, false);
  if (forced.empty()) throw ThinkingBudgetError::unencodableTransition(text);
  plan.forcedTransitionTokenIDs = checkedIds(std::move(forced));
  std::size_t longest = 0;
  for (const auto& sequence : plan.endTokenSequences) longest = std::max(longest, sequence.size());
  plan.exactTrackingWindow = static_cast<std::int64_t>(longest) + 4;
  plan.tokenizer = std::move(tokenizer);
  return plan;
}

ThinkingBudgetProcessor::BoundaryTracker::Observation ThinkingBudgetProcessor::BoundaryTracker::observe(
    TokenId token) {
  pending.push_back(token);
  Observation observation;
  if (isInsideReasoning) {
    if (std::find(ends.begin(), ends.end(), pending) != ends.end()) {
      pending.clear();
      isInsideReasoning = false;
      observation.endCompleted = true;
      return observation;
    }
    std::vector<TokenId> kept = longestSuffixThatIsProperPrefix(pending, ends);
    observation.countable = static_cast<std::int64_t>(pending.size() - kept.size());
    pending = std::move(kept);
    return observation;
  }
  if (pending == start) {
    pending.clear();
    isInsideReasoning = true;
    observation.startCompleted = true;
    return observation;
  }
  pending = longestSuffixThatIsProperPrefix(pending, {start});
  return observation;
}

void ThinkingBudgetProcessor::BoundaryTracker::reset(const std::vector<TokenId>& prompt) {
  pending.clear();
  isInsideReasoning = false;
  for (TokenId token : prompt) observe(token);
}

std::optional<std::vector<TokenId>> ThinkingBudgetProcessor::BoundaryTracker::requiredEndContinuation(
    std::int64_t remainingReasoningTokens) const {
  if (!isInsideReasoning || pending.empty() || static_cast<std::int64_t>(pending.size()) < remainingReasoningTokens) {
    return std::nullopt;
  }
  std::vector<TokenId> next;
  for (const auto& end : ends) {
    if (end.size() > pending.size() && std::equal(pending.begin(), pending.end(), end.begin())) {
      next.push_back(end[pending.size()]);
    }
  }
  std::sort(next.begin(), next.end());
  next.erase(std::unique(next.begin(), next.end()), next.end());
  if (next.empty()) return std::nullopt;
  return next;
}

ThinkingBudgetProcessor::ThinkingBudgetProcessor(ThinkingBudgetPlan plan,
                                                 ThinkingBudgetDiagnosticHandler diagnosticHandler)
    : plan_(std::move(plan)),
      boundaries_{plan_.startTokenIDs, plan_.endTokenSequences, {}, false},
      emittedBoundaries_(boundaries_),
      detokenizer_(plan_.tokenizer),
      diagnosticHandler_(std::move(diagnosticHandler)) {}

void ThinkingBudgetProcessor::prompt(const nd::Array& promptTokens) {
  const std::vector<std::int64_t> read = promptTokens.flatten().astype(nd::Dtype::int64).toVector<std::int64_t>();
  const std::vector<TokenId> ids(read.begin(), read.end());
  boundaries_.reset(ids);
  emittedBoundaries_.reset(ids);
  detokenizer_ = NaiveStreamingDetokenizer(plan_.tokenizer);
  deferredTokens_.clear();
  reasoningTokenCount_ = 0;
  emittedReasoningTokenCount_ = 0;
  finalizedEmittedTokens_ = false;
  if (boundaries_.isInsideReasoning && plan_.configuration.maximumTokenCount == 0) {
    state_ = Forcing{0};
  } else {
    state_ = Observing{};
  }
}

nd::Array ThinkingBudgetProcessor::process(const nd::Array& logits) {
  if (const auto* forcing = std::get_if<Forcing>(&state_)) {
    return constrain(logits, {plan_.forcedTransitionTokenIDs[forcing->index]}, false);
  }
  if (std::holds_alternative<Observing>(state_)) {
    if (auto required = boundaries_.requiredEndContinuation(remaining())) return constrain(logits, *required, true);
  }
  return logits;
}

void ThinkingBudgetProcessor::didSample(const nd::Array& token) {
  if (std::holds_alternative<Finished>(state_)) return;
  deferredTokens_.push_back(token);
  while (true) {
    const bool farFromBudget = std::holds_alternative<Observing>(state_) &&
                               static_cast<std::int64_t>(deferredTokens_.size()) + plan_.exactTrackingWindow <
                                   remaining();
    if (farFromBudget ? deferredTokens_.size() <= 1 : deferredTokens_.empty()) break;
    const TokenId oldest = deferredTokens_.front().item<std::int64_t>();
    deferredTokens_.erase(deferredTokens_.begin());
    consume(oldest);
    if (std::holds_alternative<Finished>(state_)) {
      deferredTokens_.clear();
      break;
    }
  }
}

ThinkingBudgetProcessor::State ThinkingBudgetProcessor::budgetSpent(bool onCharacterBoundary) const {
  if (onCharacterBoundary) return Forcing{0};
  return CompletingUnicode{0};
}

void ThinkingBudgetProcessor::consume(TokenId token) {
  if (const auto* forcing = std::get_if<Forcing>(&state_)) {
    const TokenId expected = plan_.forcedTransitionTokenIDs[forcing->index];
    if (token != expected) {
      standDown({ThinkingBudgetDiagnostic::Kind::enforcementDisabled, {expected}, token, 0});
      return;
    }
    const std::size_t next = forcing->index + 1;
    if (next == plan_.forcedTransitionTokenIDs.size()) {
      state_ = Finished{};
    } else {
      state_ = Forcing{next};
    }
    return;
  }
  if (std::holds_alternative<Observing>(state_)) {
    if (auto required = boundaries_.requiredEndContinuation(remaining());
        required && std::find(required->begin(), required->end(), token) == required->end()) {
      standDown({ThinkingBudgetDiagnostic::Kind::enforcementDisabled, *required, token, 0});
      return;
    }
    const bool wasInside = boundaries_.isInsideReasoning;
    const auto observation = boundaries_.observe(token);
    const bool onBoundary = trackTextBoundary(token);
    if (observation.endCompleted) {
      state_ = Finished{};
    } else if (wasInside) {
      reasoningTokenCount_ += observation.countable;
      if (reasoningTokenCount_ < plan_.configuration.maximumTokenCount) return;
      if (boundaries_.isInsideReasoning && !boundaries_.pending.empty()) return;
      state_ = budgetSpent(onBoundary);
    } else if (observation.startCompleted && plan_.configuration.maximumTokenCount == 0) {
      state_ = Forcing{0};
    }
    return;
  }
  if (const auto* completing = std::get_if<CompletingUnicode>(&state_)) {
    const std::int64_t sampled = completing->additionalTokenCount + 1;
    const auto observation = boundaries_.observe(token);
    const bool onBoundary = trackTextBoundary(token);
    if (observation.endCompleted) {
      state_ = Finished{};
    } else if (onBoundary) {
      if (boundaries_.isInsideReasoning && !boundaries_.pending.empty()) {
        state_ = Observing{};
      } else {
        state_ = Forcing{0};
      }
    } else if (sampled > 2) {
      standDown({ThinkingBudgetDiagnostic::Kind::unicodeBoundaryCompletionFailed, {}, 0, sampled});
    } else {
      state_ = CompletingUnicode{sampled};
    }
  }
}

bool ThinkingBudgetProcessor::trackTextBoundary(TokenId token) {
  if (std::holds_alternative<Observing>(state_) && plan_.exactTrackingWindow < remaining()) return false;
  detokenizer_.append(token);
  return detokenizer_.next().has_value();
}

void ThinkingBudgetProcessor::standDown(ThinkingBudgetDiagnostic diagnostic) {
  didStandDown_ = true;
  state_ = Finished{};
  deferredTokens_.clear();
  if (diagnosticHandler_) diagnosticHandler_(diagnostic);
}

void ThinkingBudgetProcessor::didEmit(TokenId token) {
  if (finalizedEmittedTokens_) return;
  emittedReasoningTokenCount_ += emittedBoundaries_.observe(token).countable;
}

void ThinkingBudgetProcessor::finalizeGeneration() {
  if (finalizedEmittedTokens_) return;
  if (emittedBoundaries_.isInsideReasoning) {
    emittedReasoningTokenCount_ += static_cast<std::int64_t>(emittedBoundaries_.pending.size());
  }
  emittedBoundaries_.pending.clear();
  finalizedEmittedTokens_ = true;
}

GenerationComponents applyingThinkingBudget(const GenerationComponents& components,
                                            const ThinkingBudgetConfiguration& configuration,
                                            const ReasoningConfig& reasoning,
                                            std::shared_ptr<const Tokenizer> tokenizer,
                                            ThinkingBudgetDiagnosticHandler diagnosticHandler) {
  ThinkingBudgetPlan plan = ThinkingBudgetPlan::make(configuration, reasoning, std::move(tokenizer));
  std::size_t longestEnd = 0;
  for (const auto& sequence : plan.endTokenSequences) longestEnd = std::max(longestEnd, sequence.size());
  const auto forced = static_cast<std::int64_t>(plan.forcedTransitionTokenIDs.size());
  const std::int64_t headroom = std::max(forced, static_cast<std::int64_t>(longestEnd) - 1);
  std::int64_t required = 0;
  if (__builtin_add_overflow(configuration.maximumTokenCount, std::int64_t{3}, &required) ||
      __builtin_add_overflow(required, headroom, &required) ||
      __builtin_add_overflow(required, configuration.minimumAnswerTokenCount, &required)) {
    throw ThinkingBudgetError::generationTokenRequirementOverflow();
  }
  return components
      .appendingParameterValidator([required](const GenerateParameters& parameters) {
        if (parameters.maxTokens && *parameters.maxTokens < required) {
          throw ThinkingBudgetError::insufficientGenerationTokenLimit(required, *parameters.maxTokens);
        }
      })
      .appendingLogitProcessor([plan = std::move(plan), diagnosticHandler = std::move(diagnosticHandler)] {
        return std::make_unique<ThinkingBudgetProcessor>(plan, diagnosticHandler);
      });
}

}  // namespace zizezuderar
