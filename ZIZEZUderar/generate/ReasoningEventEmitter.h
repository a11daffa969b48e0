// ReasoningEventEmitter: splits generated text, piece by piece, into
// reasoning and answer (response) segments under one ReasoningConfig. It
// copes with delimiters split over pieces (holding back a tail that may grow
// into one), delimiters that arrive as single tokens (process(boundary)),
// implicit ends such as a tool-call opener (which close the block and stay in
// the answer text), channel labels after the start delimiter, prompts that
// already opened a block (primedInside), and whitespace around delimiters
// (trimmed at block edges; trailing whitespace of reasoning is held until it
// is known whether a delimiter follows).
//
// ReasoningTokenCollector feeds token ids through a streaming detokenizer
// into an emitter, sending delimiter tokens as boundaries so that they are
// never detokenised.
//
// Plain values owned by one generation; never throw.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/generate/ReasoningConfig.h"

namespace zizezuderar {

struct ReasoningSegment {
  enum class Kind { reasoning, response };
  Kind kind;
  std::string text;

  static ReasoningSegment reasoning(std::string text) { return {Kind::reasoning, std::move(text)}; }
  static ReasoningSegment response(std::string text) { return {Kind::response, std::move(text)}; }
  bool operator==(const ReasoningSegment&) const = default;
};

class ReasoningEventEmitter {
 public:
  using Segment = ReasoningSegment;
  using Boundary = ReasoningBoundary;

  /// Without delimiter tokens the delimiters are found by scanning the text.
  ReasoningEventEmitter(const ReasoningConfig& config, bool primedInside,
                        const std::optional<ReasoningDelimiterTokens>& delimiterTokens = std::nullopt);

  /// The segments that are final after this text.
  std::vector<Segment> process(const std::string& text);
  /// A delimiter that arrived as one token.
  std::vector<Segment> process(const Boundary& boundary);
  /// Start and end always; an implicit end only inside reasoning.
  bool isBoundary(const Boundary& boundary) const;
  /// Flushes whatever is held at the end of generation.
  std::vector<Segment> finalize();

  bool isInsideReasoning() const noexcept { return state_ == State::insideReasoning || state_ == State::label; }
  bool hasClosedReasoning() const noexcept { return hasClosedReasoning_; }
  /// Whether the text so far could be cut cleanly: no channel label being
  /// read and nothing held back.
  bool isSettled() const noexcept {
    return state_ != State::label && pendingPrefix_.empty() && heldWhitespace_.empty();
  }

 private:
  enum class State { insideReasoning, insideResponse, outside, label };

  std::vector<std::string> watchedDelimiters() const;
  State stateAfterDelimiter(const std::string& delimiter);
  void appendSegment(const std::string& text, bool trimmingTrailing, std::vector<Segment>& into);
  bool readLabel(std::string& rest);

  std::string startDelimiter_;
  std::string endDelimiter_;
  std::vector<std::string> endDelimiters_;
  bool scansFramingText_;
  std::vector<std::string> scannedImplicitEndDelimiters_;
  std::optional<ReasoningChannel> channel_;
  State state_;
  std::string pendingPrefix_;
  std::string heldWhitespace_;
  bool pendingLeadingTrim_ = false;
  bool hasClosedReasoning_ = false;
};

class ReasoningTokenCollector {
 public:
  ReasoningTokenCollector(const ReasoningConfig& config, bool primedInside, std::shared_ptr<const Tokenizer> tokenizer);

  std::vector<ReasoningSegment> ingest(TokenId token);
  std::vector<ReasoningSegment> finalize();

  const std::vector<TokenId>& reasoningTokenIDs() const noexcept { return reasoningTokenIDs_; }
  bool isInsideReasoning() const noexcept { return emitter_.isInsideReasoning(); }
  bool shouldStopAfterReasoning() const noexcept { return emitter_.hasClosedReasoning(); }

 private:
  std::shared_ptr<const Tokenizer> tokenizer_;
  std::optional<ReasoningDelimiterTokens> delimiterTokens_;
  ReasoningEventEmitter emitter_;
  std::unique_ptr<StreamingDetokenizer> detokenizer_;
  std::vector<TokenId> reasoningTokenIDs_;
};

}  // namespace zizezuderar
