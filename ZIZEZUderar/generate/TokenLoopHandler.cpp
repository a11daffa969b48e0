#include "ZIZEZUderar/generate/TokenLoopHandler.h"

namespace zizezuderar {

TextToolTokenLoopHandler::TextToolTokenLoopHandler(std::shared_ptr<const Tokenizer> tokenizer,
                                                   const std::set<std::string>& stopStrings,
                                                   std::optional<Reasoning> reasoning)
    : tokenizer_(std::move(tokenizer)),
      detokenizer_(tokenizer_->makeStreamingDetokenizer()),
      stopFilter_(stopStrings) {
  if (reasoning) {
    delimiterTokens_ = ReasoningDelimiterTokens::resolve(reasoning->config, *tokenizer_);
    emitter_.emplace(reasoning->config, reasoning->primedInside, delimiterTokens_);
  }
}

bool TextToolTokenLoopHandler::emitSegments(const std::vector<ReasoningSegment>& segments, const Emit& emit) {
  for (const ReasoningSegment& segment : segments) {
    if (!segment.text.empty()) hasOutput_ = true;
    const Generation event = segment.kind == ReasoningSegment::Kind::reasoning ? Generation::reasoning(segment.text)
                                                                               : Generation::chunk(segment.text);
    if (!emit(event)) {
      disposition_ = TokenLoopDisposition::cancelled;
      return false;
    }
  }
  return true;
}

bool TextToolTokenLoopHandler::pushFiltered(const std::string& text, const Emit& emit) {
  if (emitter_) return emitSegments(emitter_->process(text), emit);
  return emitSegments({ReasoningSegment::response(text)}, emit);
}

bool TextToolTokenLoopHandler::pushText(const std::string& text, const Emit& emit) {
  const StopStringFilter::Result filtered = stopFilter_.process(text);
  if (filtered.text && !pushFiltered(*filtered.text, emit)) return false;
  if (filtered.stopped) {
    disposition_ = TokenLoopDisposition::stop;
    return false;
  }
  return true;
}

TokenLoopDisposition TextToolTokenLoopHandler::onToken(TokenId token, const LogProbabilities&, const Emit& emit) {
  if (stopFilter_.stopped()) return TokenLoopDisposition::stop;
  if (emitter_ && delimiterTokens_) {
    if (const auto boundary = delimiterTokens_->boundary(token); boundary && emitter_->isBoundary(*boundary)) {
      // A delimiter token: flush the text before it, then hand it over whole.
      if (auto held = detokenizer_->finish(); held && !pushText(*held, emit)) return disposition_;
      detokenizer_ = tokenizer_->makeStreamingDetokenizer();
      if (auto flushed = stopFilter_.finish(); flushed && !pushFiltered(*flushed, emit)) return disposition_;
      emitSegments(emitter_->process(*boundary), emit);
      return disposition_;
    }
  }
  detokenizer_->append(token);
  if (auto text = detokenizer_->next(); text && !text->empty()) pushText(*text, emit);
  return disposition_;
}

TokenLoopDisposition TextToolTokenLoopHandler::onGenerationEnd(const Emit& emit) {
  if (disposition_ != TokenLoopDisposition::more) return disposition_;
  if (auto held = detokenizer_->finish(); held && !pushText(*held, emit)) return disposition_;
  if (auto flushed = stopFilter_.finish(); flushed && !pushFiltered(*flushed, emit)) return disposition_;
  if (emitter_) emitSegments(emitter_->finalize(), emit);
  return disposition_;
}

Generation TextToolTokenLoopHandler::infoEvent(GenerateCompletionInfo info) {
  info.cachedPromptTokenCount = cachedPromptTokenCount;
  return Generation::info(std::move(info));
}

TokenLoopDisposition RawTokenLoopHandler::onToken(TokenId token, const LogProbabilities&, const Emit& emit) {
  return emit(TokenGeneration::token(token)) ? TokenLoopDisposition::more : TokenLoopDisposition::cancelled;
}

}  // namespace zizezuderar
