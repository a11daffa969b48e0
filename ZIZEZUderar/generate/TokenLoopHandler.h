// Token loop handlers: the back ends of the generation loop. The loop hands
// each sampled token to its handler, which turns tokens into the events of
// the generation's stream and answers whether to go on.
//
//   TextToolTokenLoopHandler  Generation events: detokenised text cut at
//                             stop strings, split into reasoning and
//                             answer, and the tool calls in the answer
//   RawTokenLoopHandler       TokenGeneration events: the token ids as they
//                             come
//
// `emit` delivers one event and answers false once the consumer has stopped
// listening; handlers then answer `cancelled`. A handler serves one
// generation and is used by its loop only; nothing here throws.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ZIZEZUderar/Tokenizer.h"
#include "ZIZEZUderar/generate/GenerationEvents.h"
#include "ZIZEZUderar/generate/TokenLogProbabilities.h"
#include "ZIZEZUderar/generate/TokenStreamDecoder.h"

namespace zizezuderar {

enum class TokenLoopDisposition { more, stop, cancelled };

template <class Output>
class TokenLoopHandler {
 public:
  using OutputType = Output;
  using Emit = std::function<bool(Output)>;
  using LogProbabilities = std::optional<DeferredTokenLogProbabilities>;

  virtual ~TokenLoopHandler() = default;
  /// Token ids the loop adds to its stop set.
  virtual std::set<TokenId> additionalStopTokenIDs() const { return {}; }
  /// Whether stop tokens reach onStopToken even when not asked for.
  virtual bool receivesStopTokens() const { return false; }
  /// Whether a steering request may cut the output off now.
  virtual bool canEndForSteering() const { return false; }
  virtual TokenLoopDisposition onToken(TokenId token, const LogProbabilities& logProbabilities, const Emit& emit) = 0;
  /// The loop ends after a stop token whatever the answer.
  virtual TokenLoopDisposition onStopToken(TokenId token, const LogProbabilities& logProbabilities,
                                           const Emit& emit) = 0;
  /// Called once after the last token, to flush.
  virtual TokenLoopDisposition onGenerationEnd(const Emit& emit) = 0;
  /// The closing event.
  virtual Output infoEvent(GenerateCompletionInfo info) = 0;
};

class TextToolTokenLoopHandler final : public TokenLoopHandler<Generation> {
 public:
  using Reasoning = ReasoningSetting;

  /// All text work is done by the dialect's token stream decoder.
  TextToolTokenLoopHandler(std::shared_ptr<const Tokenizer> tokenizer, const std::set<std::string>& stopStrings,
                           ToolCallFormat format, ToolList tools, ToolCallPolicy toolCallPolicy,
                           std::optional<Reasoning> reasoning);

  std::set<TokenId> additionalStopTokenIDs() const override { return decoder_->additionalStopTokenIDs(); }
  bool receivesStopTokens() const override { return decoder_->receivesStopTokens(); }
  /// Only after visible text, with no tool call seen and nothing pending.
  bool canEndForSteering() const override {
    return hasOutput_ && !hasNonTextOutput_ && decoder_->canEndForSteering();
  }
  TokenLoopDisposition onToken(TokenId token, const LogProbabilities&, const Emit& emit) override;
  /// Stop tokens reach the text only when the decoder asks for them.
  TokenLoopDisposition onStopToken(TokenId token, const LogProbabilities& logProbabilities,
                                   const Emit& emit) override;
  TokenLoopDisposition onGenerationEnd(const Emit& emit) override;
  /// The loop's record with this generation's tool-call counts.
  Generation infoEvent(GenerateCompletionInfo info) override;

  /// Copied into the completion record.
  std::int64_t cachedPromptTokenCount = 0;

 private:
  /// Maps one decoder event onto the stream; false once the disposition is
  /// no longer `more`.
  bool process(TokenStreamEvent event, const Emit& emit);

  std::unique_ptr<TokenStreamDecoder> decoder_;
  TokenLoopDisposition disposition_ = TokenLoopDisposition::more;
  bool hasOutput_ = false;
  bool hasNonTextOutput_ = false;
};

class RawTokenLoopHandler final : public TokenLoopHandler<TokenGeneration> {
 public:
  RawTokenLoopHandler(std::set<TokenId> additionalStopTokenIDs = {}, bool receivesStopTokens = false)
      : additionalStopTokenIDs_(std::move(additionalStopTokenIDs)), receivesStopTokens_(receivesStopTokens) {}

  std::set<TokenId> additionalStopTokenIDs() const override { return additionalStopTokenIDs_; }
  bool receivesStopTokens() const override { return receivesStopTokens_; }
  TokenLoopDisposition onToken(TokenId token, const LogProbabilities&, const Emit& emit) override;
  TokenLoopDisposition onStopToken(TokenId token, const LogProbabilities& logProbabilities,
                                   const Emit& emit) override {
    return onToken(token, logProbabilities, emit);
  }
  TokenLoopDisposition onGenerationEnd(const Emit&) override { return TokenLoopDisposition::more; }
  TokenGeneration infoEvent(GenerateCompletionInfo info) override { return TokenGeneration::info(std::move(info)); }

 private:
  std::set<TokenId> additionalStopTokenIDs_;
  bool receivesStopTokens_;
};

}  // namespace zizezuderar
