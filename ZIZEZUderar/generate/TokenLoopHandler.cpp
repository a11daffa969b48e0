#include "ZIZEZUderar/generate/TokenLoopHandler.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace zizezuderar {
namespace {

spdlog::logger& protocolLogger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto registered = spdlog::get("TokenStreamProtocol")) return registered;
    return spdlog::stderr_logger_mt("TokenStreamProtocol");
  }();
  return *logger;
}

}  // namespace

TextToolTokenLoopHandler::TextToolTokenLoopHandler(std::shared_ptr<const Tokenizer> tokenizer,
                                                   const std::set<std::string>& stopStrings, ToolCallFormat format,
                                                   ToolList tools, ToolCallPolicy toolCallPolicy,
                                                   std::optional<Reasoning> reasoning)
    : decoder_(makeTokenStreamDecoder(format, std::move(tokenizer), std::move(tools), stopStrings, toolCallPolicy,
                                      reasoning)) {}

bool TextToolTokenLoopHandler::process(TokenStreamEvent event, const Emit& emit) {
  const auto deliver = [&](Generation generation) {
    if (!emit(std::move(generation))) disposition_ = TokenLoopDisposition::cancelled;
  };
  if (auto* reasoning = std::get_if<TokenStreamEvent::Reasoning>(&event.payload)) {
    if (!reasoning->text.empty()) hasOutput_ = true;
    deliver(Generation::reasoning(std::move(reasoning->text)));
  } else if (auto* response = std::get_if<TokenStreamEvent::Response>(&event.payload)) {
    if (!response->text.empty()) hasOutput_ = true;
    deliver(Generation::chunk(std::move(response->text)));
  } else if (auto* call = std::get_if<ToolCall>(&event.payload)) {
    hasNonTextOutput_ = true;
    deliver(Generation::toolCall(std::move(*call)));
  } else if (auto* rejection = std::get_if<RejectedToolCall>(&event.payload)) {
    hasNonTextOutput_ = true;
    deliver(Generation::rejectedToolCall(std::move(*rejection)));
  } else if (const auto* error = std::get_if<TokenStreamEvent::ProtocolError>(&event.payload)) {
    hasNonTextOutput_ = true;
    protocolLogger().error("{}", error->message);
  } else {
    disposition_ = TokenLoopDisposition::stop;
  }
  return disposition_ == TokenLoopDisposition::more;
}

TokenLoopDisposition TextToolTokenLoopHandler::onToken(TokenId token, const LogProbabilities&, const Emit& emit) {
  disposition_ = TokenLoopDisposition::more;
  const bool goOn = decoder_->push(token, [&](TokenStreamEvent event) { return process(std::move(event), emit); });
  if (disposition_ != TokenLoopDisposition::more) return disposition_;
  return goOn ? TokenLoopDisposition::more : TokenLoopDisposition::cancelled;
}

TokenLoopDisposition TextToolTokenLoopHandler::onStopToken(TokenId token, const LogProbabilities& logProbabilities,
                                                           const Emit& emit) {
  if (!decoder_->receivesStopTokens()) return TokenLoopDisposition::more;
  return onToken(token, logProbabilities, emit);
}

TokenLoopDisposition TextToolTokenLoopHandler::onGenerationEnd(const Emit& emit) {
  disposition_ = TokenLoopDisposition::more;
  decoder_->finish([&](TokenStreamEvent event) { return process(std::move(event), emit); });
  return disposition_;
}

Generation TextToolTokenLoopHandler::infoEvent(GenerateCompletionInfo info) {
  info.cachedPromptTokenCount = cachedPromptTokenCount;
  info.rejectedToolCallCount = static_cast<std::int64_t>(decoder_->rejectedToolCallCount());
  info.recoveredToolCallCount = static_cast<std::int64_t>(decoder_->recoveredToolCallCount());
  return Generation::info(std::move(info));
}

TokenLoopDisposition RawTokenLoopHandler::onToken(TokenId token, const LogProbabilities&, const Emit& emit) {
  return emit(TokenGeneration::token(token)) ? TokenLoopDisposition::more : TokenLoopDisposition::cancelled;
}

}  // namespace zizezuderar
