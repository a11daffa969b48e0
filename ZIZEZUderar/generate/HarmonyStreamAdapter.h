// The token stream decoder of `gpt_oss` models whose tokenizer has the
// Harmony control tokens: the frame parser, the output router and a
// stop-string filter over the visible text in one decoder. Generation ends
// after "<|call|>" and "<|return|>", which the decoder must see to close
// their frames. One adapter serves one generation; nothing throws.
#pragma once

#include "ZIZEZUderar/generate/StopStringFilter.h"
#include "ZIZEZUderar/generate/TokenStreamDecoder.h"
#include "ZIZEZUderar/toolcalls/HarmonyFrames.h"

namespace zizezuderar {

class HarmonyStreamAdapter final : public TokenStreamDecoder {
 public:
  // Nothing when the tokenizer lacks the Harmony control tokens.
  static std::unique_ptr<HarmonyStreamAdapter> make(std::shared_ptr<const Tokenizer> tokenizer, ToolList tools,
                                                    const std::set<std::string>& stopStrings, ToolCallPolicy policy);

  std::set<TokenId> additionalStopTokenIDs() const override { return additionalStopTokenIDs_; }
  bool receivesStopTokens() const override { return true; }
  bool isInsideReasoning() const override { return parser_.isInsideReasoning(); }
  std::size_t rejectedToolCallCount() const override { return rejectedToolCallCount_; }
  bool canEndForSteering() const override { return router_.endsInVisibleText() && !stopStringFilter_.holdsText(); }
  bool push(TokenId token, const Emit& emit) override;
  bool finish(const Emit& emit) override;

 private:
  HarmonyStreamAdapter(HarmonyFrameParser parser, HarmonyOutputRouter router, const std::set<std::string>& stopStrings);

  bool deliver(std::vector<HarmonyOutputRouter::Event> events, const Emit& emit);
  // Releases text the filter holds back before a call or rejection.
  bool flushHeldText(const Emit& emit);

  HarmonyFrameParser parser_;
  HarmonyOutputRouter router_;
  StopStringFilter stopStringFilter_;
  bool hasStopStrings_;
  std::size_t rejectedToolCallCount_ = 0;
  std::set<TokenId> additionalStopTokenIDs_;
};

}  // namespace zizezuderar
