// The thinking budget: a cap on the reasoning tokens a model may produce.
// When the budget is spent the model may first finish the character it is
// in (up to three tokens), then the protocol's budget transition (a text,
// the end delimiter, a text) is forced token by token; a model already part
// way through an end delimiter may only continue it. Whenever the model does
// something the plan does not foresee, enforcement stands down for the rest
// of the generation and a diagnostic is reported; generation never fails
// because of the budget.
//
// ThinkingBudgetProcessor is the logit processor that enforces it; copies
// carry all its state. applyingThinkingBudget installs a fresh processor per
// generation in a GenerationComponents, with a validator that the
// generation's token limit leaves room for budget, transition and answer.
// Building a configuration, plan or components throws ThinkingBudgetError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/generate/GenerationComponents.h"
#include "ZIZEZUderar/generate/LogitProcessor.h"
#include "ZIZEZUderar/generate/ReasoningConfig.h"

namespace zizezuderar {

class ThinkingBudgetError : public std::runtime_error {
 public:
  enum class Kind {
    invalidMaximumTokenCount,
    invalidMinimumAnswerTokenCount,
    unencodableBoundary,
    unencodableTransition,
    invalidTokenID,
    insufficientGenerationTokenLimit,
    unsupportedReasoningProtocol,
    generationTokenRequirementOverflow,
  };
  static ThinkingBudgetError invalidMaximumTokenCount(std::int64_t count);
  static ThinkingBudgetError invalidMinimumAnswerTokenCount(std::int64_t count);
  static ThinkingBudgetError unencodableBoundary(const std::string& text);
  static ThinkingBudgetError unencodableTransition(const std::string& text);
  static ThinkingBudgetError invalidTokenID(TokenId id);
  static ThinkingBudgetError insufficientGenerationTokenLimit(std::int64_t required, std::int64_t actual);
  static ThinkingBudgetError unsupportedReasoningProtocol();
  static ThinkingBudgetError generationTokenRequirementOverflow();

  Kind kind() const noexcept { return kind_; }

 private:
  ThinkingBudgetError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
  Kind kind_;
};

struct ThinkingBudgetConfiguration {
  std::int64_t maximumTokenCount = 0;
  /// Tokens reserved for the answer; only enters the token-limit check.
  std::int64_t minimumAnswerTokenCount = 0;
  /// Replaces the protocol's own budget transition.
  std::optional<ReasoningBudgetTransition> transitionOverride;

  /// Throws for a negative budget (checked first) or answer reserve.
  static ThinkingBudgetConfiguration make(std::int64_t maximumTokenCount, std::int64_t minimumAnswerTokenCount = 0,
                                          std::optional<ReasoningBudgetTransition> transitionOverride = std::nullopt);
  bool operator==(const ThinkingBudgetConfiguration&) const = default;
};

struct ThinkingBudgetDiagnostic {
  enum class Kind { enforcementDisabled, unicodeBoundaryCompletionFailed };
  Kind kind;
  /// enforcementDisabled: what was allowed and what was sampled.
  std::vector<TokenId> expectedTokenIDs;
  TokenId sampledTokenID = 0;
  /// unicodeBoundaryCompletionFailed: tokens sampled without a boundary.
  std::int64_t sampledTokenCount = 0;
  bool operator==(const ThinkingBudgetDiagnostic&) const = default;
};

using ThinkingBudgetDiagnosticHandler = std::function<void(const ThinkingBudgetDiagnostic&)>;

struct ThinkingBudgetPlan {
  ThinkingBudgetConfiguration configuration;
  std::shared_ptr<const Tokenizer> tokenizer;
  std::vector<TokenId> startTokenIDs;
  /// The end delimiter's tokens, then each implicit end's, without repeats.
  std::vector<std::vector<TokenId>> endTokenSequences;
  /// Before-text, end delimiter and after-text, encoded as one text.
  std::vector<TokenId> forcedTransitionTokenIDs;
  /// The longest end sequence plus 4.
  std::int64_t exactTrackingWindow = 0;

  static ThinkingBudgetPlan make(const ThinkingBudgetConfiguration& configuration, const ReasoningConfig& reasoning,
                                 std::shared_ptr<const Tokenizer> tokenizer);
};

class ThinkingBudgetProcessor final : public LogitProcessor, public GenerationReasoningTokenCounting {
 public:
  ThinkingBudgetProcessor(ThinkingBudgetPlan plan, ThinkingBudgetDiagnosticHandler diagnosticHandler = {});

  void prompt(const nd::Array& promptTokens) override;
  nd::Array process(const nd::Array& logits) override;
  void didSample(const nd::Array& token) override;
  void didEmit(TokenId token) override;
  void finalizeGeneration() override;
  std::unique_ptr<LogitProcessor> copy() const override { return std::make_unique<ThinkingBudgetProcessor>(*this); }
  /// The emitted reasoning tokens counted so far; always present.
  std::optional<std::int64_t> generationReasoningTokenCount() const override { return emittedReasoningTokenCount_; }

  bool didStandDown() const noexcept { return didStandDown_; }

  /// Follows a token stream across the start and end sequences of a
  /// reasoning block.
  struct BoundaryTracker {
    struct Observation {
      bool startCompleted = false;
      bool endCompleted = false;
      std::int64_t countable = 0;
    };
    std::vector<TokenId> start;
    std::vector<std::vector<TokenId>> ends;
    std::vector<TokenId> pending;
    bool isInsideReasoning = false;

    Observation observe(TokenId token);
    void reset(const std::vector<TokenId>& prompt);
    /// The tokens that continue a begun end sequence once no more than
    /// `remainingReasoningTokens` remain; absent otherwise.
    std::optional<std::vector<TokenId>> requiredEndContinuation(std::int64_t remainingReasoningTokens) const;
  };

 private:
  struct Observing {};
  struct CompletingUnicode {
    std::int64_t additionalTokenCount;
  };
  struct Forcing {
    std::size_t index;
  };
  struct Finished {};
  using State = std::variant<CompletingUnicode, Forcing, Observing, Finished>;

  std::int64_t remaining() const { return plan_.configuration.maximumTokenCount - reasoningTokenCount_; }
  void consume(TokenId token);
  bool trackTextBoundary(TokenId token);
  void standDown(ThinkingBudgetDiagnostic diagnostic);
  State budgetSpent(bool onCharacterBoundary) const;

  ThinkingBudgetPlan plan_;
  BoundaryTracker boundaries_;
  BoundaryTracker emittedBoundaries_;
  NaiveStreamingDetokenizer detokenizer_;
  std::int64_t reasoningTokenCount_ = 0;
  std::int64_t emittedReasoningTokenCount_ = 0;
  bool finalizedEmittedTokens_ = false;
  State state_ = Observing{};
  ThinkingBudgetDiagnosticHandler diagnosticHandler_;
  std::vector<nd::Array> deferredTokens_;
  bool didStandDown_ = false;
};

/// The components with a token-limit validator and a fresh-processor
/// factory for the budget appended.
GenerationComponents applyingThinkingBudget(const GenerationComponents& components,
                                            const ThinkingBudgetConfiguration& configuration,
                                            const ReasoningConfig& reasoning,
                                            std::shared_ptr<const Tokenizer> tokenizer,
                                            ThinkingBudgetDiagnosticHandler diagnosticHandler = {});

}  // namespace zizezuderar
