#include "ZIZEZUderar/generate/TokenStreamDecoder.h"

#include "ZIZEZUderar/generate/HarmonyStreamAdapter.h"

#include "platform/unicode/CharacterCategory.h"

namespace zizezuderar {

namespace {

bool endsInVisibleCharacter(const std::string& text) {
  const auto codePoints = platform::unicode::codePoints(text);
  return !codePoints.empty() && !platform::unicode::isWhitespace(codePoints.back().value);
}

}  // namespace

StandardTokenStreamDecoder::StandardTokenStreamDecoder(std::shared_ptr<const Tokenizer> tokenizer, ToolCallFormat format,
                                                       ToolList tools, const std::set<std::string>& stopStrings,
                                                       ToolCallPolicy policy,
                                                       const std::optional<ReasoningSetting>& reasoning)
    : tokenizer_(std::move(tokenizer)),
      detokenizer_(tokenizer_->makeStreamingDetokenizer()),
      toolCallProcessor_(std::make_shared<ToolCallProcessor>(format, std::move(tools), policy)),
      stopStringFilter_(stopStrings) {
  if (reasoning) {
    reasoningTokens_ = ReasoningDelimiterTokens::resolve(reasoning->config, *tokenizer_);
    reasoningEmitter_.emplace(reasoning->config, reasoning->primedInside, reasoningTokens_);
  }
}

bool StandardTokenStreamDecoder::canEndForSteering() const {
  return endsInVisibleText_ && !stopStringFilter_.holdsText() &&
         (!reasoningEmitter_ || reasoningEmitter_->isSettled()) && toolCallProcessor_->canEndForSteering();
}

bool StandardTokenStreamDecoder::push(TokenId token, const Emit& emit) {
  endsInVisibleText_ = false;
  if (reasoningTokens_ && reasoningEmitter_) {
    if (const auto boundary = reasoningTokens_->boundary(token); boundary && reasoningEmitter_->isBoundary(*boundary)) {
      return pushBoundary(*boundary, emit);
    }
  }
  detokenizer_->append(token);
  const std::optional<std::string> text = detokenizer_->next();
  if (!text || text->empty()) return true;
  endsInVisibleText_ = endsInVisibleCharacter(*text);
  return processText(*text, emit);
}

bool StandardTokenStreamDecoder::pushBoundary(const ReasoningBoundary& boundary, const Emit& emit) {
  // No decoding context and no held-back text cross a delimiter.
  if (auto held = detokenizer_->finish(); held && !held->empty() && !processText(*held, emit)) return false;
  detokenizer_ = tokenizer_->makeStreamingDetokenizer();
  if (auto flushed = stopStringFilter_.finish(); flushed && !processFiltered(*flushed, emit)) return false;

  const std::string& delimiter = boundary.kind == ReasoningBoundary::Kind::start ? reasoningTokens_->startDelimiter
                                 : boundary.kind == ReasoningBoundary::Kind::end ? reasoningTokens_->endDelimiter
                                                                                 : boundary.text;
  if (stopStringFilter_.process(delimiter).stopped) {
    emit(TokenStreamEvent{TokenStreamEvent::Stop{}});
    return false;
  }
  // The delimiter reaches the emitter only as a boundary, never as text.
  stopStringFilter_.discardHeldText();
  return emitSegments(reasoningEmitter_->process(boundary), emit);
}

bool StandardTokenStreamDecoder::processText(const std::string& text, const Emit& emit) {
  const StopStringFilter::Result filtered = stopStringFilter_.process(text);
  const bool goOn = !filtered.text || processFiltered(*filtered.text, emit);
  if (filtered.stopped && goOn) {
    emit(TokenStreamEvent{TokenStreamEvent::Stop{}});
    return false;
  }
  return goOn;
}

bool StandardTokenStreamDecoder::processFiltered(const std::string& text, const Emit& emit) {
  if (reasoningEmitter_) return emitSegments(reasoningEmitter_->process(text), emit);
  return emitOutputs(toolCallProcessor_->processChunkOutputs(text), emit);
}

bool StandardTokenStreamDecoder::emitSegments(const std::vector<ReasoningSegment>& segments, const Emit& emit) {
  for (const ReasoningSegment& segment : segments) {
    if (segment.kind == ReasoningSegment::Kind::reasoning) {
      if (!emit(TokenStreamEvent{TokenStreamEvent::Reasoning{segment.text}})) return false;
    } else if (!emitOutputs(toolCallProcessor_->processChunkOutputs(segment.text), emit)) {
      return false;
    }
  }
  return true;
}

bool StandardTokenStreamDecoder::emitOutputs(const std::vector<ToolCallProcessor::Output>& outputs,
                                             const Emit& emit) {
  for (const ToolCallProcessor::Output& output : outputs) {
    TokenStreamEvent event;
    if (const auto* response = std::get_if<ToolCallProcessor::Response>(&output)) {
      event.payload = TokenStreamEvent::Response{response->text};
    } else if (const auto* call = std::get_if<ToolCall>(&output)) {
      event.payload = *call;
    } else {
      event.payload = std::get<RejectedToolCall>(output);
    }
    if (!emit(std::move(event))) return false;
  }
  return true;
}

bool StandardTokenStreamDecoder::finish(const Emit& emit) {
  if (auto held = detokenizer_->finish(); held && !held->empty() && !processText(*held, emit)) return false;
  if (auto flushed = stopStringFilter_.finish(); flushed && !processFiltered(*flushed, emit)) return false;
  if (reasoningEmitter_ && !emitSegments(reasoningEmitter_->finalize(), emit)) return false;
  return emitOutputs(toolCallProcessor_->processEOSOutputs(), emit);
}

std::unique_ptr<TokenStreamDecoder> makeTokenStreamDecoder(ToolCallFormat format,
                                                           std::shared_ptr<const Tokenizer> tokenizer, ToolList tools,
                                                           const std::set<std::string>& stopStrings,
                                                           ToolCallPolicy policy,
                                                           const std::optional<ReasoningSetting>& reasoning) {
  if (format == ToolCallFormat::gptOSS) {
    if (auto adapter = HarmonyStreamAdapter::make(tokenizer, tools, stopStrings, policy)) return adapter;
  }
  return std::make_unique<StandardTokenStreamDecoder>(std::move(tokenizer), format, std::move(tools), stopStrings,
                                                      policy, reasoning);
}

}  // namespace zizezuderar
