// How one model family frames its reasoning: the delimiters of a reasoning
// block, how a prompt turns reasoning on or off, further texts that end a
// block (a tool-call opener), the text a thinking budget may force to close
// it, and channel-label framing. The built-in presets are process-wide
// constants. Also: resolving the delimiters to single token ids, a
// model-name heuristic, and whether a prepared prompt ends inside an open
// reasoning block. Plain values; pure functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/model/LMInput.h"

namespace zizezuderar {

struct ModelConfiguration;

/// Asking a protocol that always reasons to stop reasoning.
class ReasoningError : public std::runtime_error {
 public:
  enum class Kind { cannotDisableReasoning };
  explicit ReasoningError(Kind kind) : std::runtime_error("cannotDisableReasoning"), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

class ReasoningPromptStrategy {
 public:
  /// The chat template reads the boolean variable `key`; `defaultOn` is its
  /// value when the caller does not say.
  struct TemplateFlag {
    std::string key;
    bool defaultOn;
    bool operator==(const TemplateFlag&) const = default;
  };
  struct AlwaysOn {
    bool operator==(const AlwaysOn&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };

  static ReasoningPromptStrategy templateFlag(std::string key, bool defaultOn) {
    return ReasoningPromptStrategy(TemplateFlag{std::move(key), defaultOn});
  }
  static ReasoningPromptStrategy alwaysOn() { return ReasoningPromptStrategy(AlwaysOn{}); }
  static ReasoningPromptStrategy none() { return ReasoningPromptStrategy(None{}); }

  /// The template context for the caller's wish: {key: wish or default} for
  /// a template flag; nothing otherwise. Throws ReasoningError when the wish
  /// is false and the protocol cannot turn reasoning off.
  std::optional<TemplateValue> additionalContext(std::optional<bool> thinkingEnabled) const;

  const std::variant<TemplateFlag, AlwaysOn, None>& value() const noexcept { return value_; }
  bool operator==(const ReasoningPromptStrategy&) const = default;

 private:
  explicit ReasoningPromptStrategy(std::variant<TemplateFlag, AlwaysOn, None> value) : value_(std::move(value)) {}
  std::variant<TemplateFlag, AlwaysOn, None> value_;
};

struct ReasoningChannel {
  /// Ends the channel label that follows the start delimiter.
  std::string labelTerminator;
  /// Labels whose block is answer text, not reasoning.
  std::set<std::string> responseLabels;
  /// The longest recognised label, in characters.
  std::int64_t maxLabelLength = 0;

  static const ReasoningChannel& gemma4();
  bool operator==(const ReasoningChannel&) const = default;
};

struct ReasoningBudgetTransition {
  std::string beforeEndDelimiter;
  std::string afterEndDelimiter;

  static ReasoningBudgetTransition immediate() { return {}; }
  bool operator==(const ReasoningBudgetTransition&) const = default;
};

struct ReasoningConfig {
  std::string startDelimiter;
  std::string endDelimiter;
  ReasoningPromptStrategy promptStrategy = ReasoningPromptStrategy::none();
  std::vector<std::string> implicitEndDelimiters;
  /// Absent: the protocol declares no safe way to force the block closed.
  std::optional<ReasoningBudgetTransition> budgetTransition;
  /// The delimiters are special tokens of the vocabulary.
  bool isSpecialToken = false;
  std::optional<ReasoningChannel> channel;

  ReasoningConfig declaringBudgetTransition(ReasoningBudgetTransition transition) const;
  bool operator==(const ReasoningConfig&) const = default;

  static const ReasoningConfig& thinkTagsWithEnableThinking();
  static const ReasoningConfig& alwaysOnThinking();
  static const ReasoningConfig& gemma4();
};

/// The tag-framed protocols of one model family.
namespace QwenReasoningProtocol {
const ReasoningConfig& tagged();
const ReasoningConfig& qwen3();
const ReasoningConfig& qwen35();
}  // namespace QwenReasoningProtocol

/// The frame-based protocols of another family.
namespace RuvaReasoningProtocol {
const ReasoningConfig& frames();
const ReasoningConfig& glimmer();
}  // namespace RuvaReasoningProtocol

/// Where a delimiter arrived as one token.
struct ReasoningBoundary {
  enum class Kind { implicitEnd, start, end };
  Kind kind;
  /// The implicit end delimiter's text (empty for start and end).
  std::string text;
  bool operator==(const ReasoningBoundary&) const = default;
};

/// A configuration's delimiters as single token ids of one tokenizer.
struct ReasoningDelimiterTokens {
  TokenId start;
  TokenId end;
  std::string startDelimiter;
  std::string endDelimiter;
  std::map<TokenId, std::string> implicitEnds;

  /// Absent when either delimiter is not exactly one token (decoding back to
  /// itself) or both are the same token. Implicit ends that are not single
  /// tokens are left out.
  static std::optional<ReasoningDelimiterTokens> resolve(const ReasoningConfig& config, const Tokenizer& tokenizer);
  std::optional<ReasoningBoundary> boundary(TokenId token) const;
};

namespace ReasoningHeuristics {
/// Whether a model name looks like a reasoning model's.
bool isLikelyReasoningModel(std::string_view name);
}  // namespace ReasoningHeuristics

/// Whether a rendered prompt's tail ends inside an open reasoning block.
bool promptEndsInsideReasoning(std::string_view renderedPromptTail, const ReasoningConfig& config);
/// The same on decoded tokens; absent (undecided) when a partial tail is too
/// short to tell.
std::optional<bool> promptEndsInsideReasoning(const std::vector<TokenId>& tailTokens, bool isWholePrompt,
                                              const ReasoningConfig& config, const Tokenizer& tokenizer);
/// The same on a whole prompt, decoding growing windows from its end.
bool promptEndsInsideReasoning(const std::vector<TokenId>& promptTokens, const ReasoningConfig& config,
                               const Tokenizer& tokenizer);
/// Whether the prepared prompt ends inside a reasoning block of the model's
/// protocol; false without one or without prompt tokens.
bool promptPrimesReasoning(const LMInput& input, const ModelConfiguration& modelConfiguration,
                           const Tokenizer& tokenizer);

/// Text helpers shared by the reasoning code, on grapheme clusters and
/// Unicode white space.
namespace reasoningtext {
std::vector<std::string_view> characters(std::string_view text);
bool isWhitespace(std::string_view character);
std::string_view trimTrailingWhitespace(std::string_view text);
std::string_view trimLeadingWhitespace(std::string_view text);
}  // namespace reasoningtext

}  // namespace zizezuderar
