// Generation transformers choose the token-loop handler of an observed text
// generation: plain Generation events, or the same events each preceded by
// the token's log probabilities (LogProbabilityTokenLoopHandler). Every
// handler output can be asked for the Generation inside it (generation()).
// Values consulted once per generation; nothing here throws.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/generate/TokenLoopHandler.h"

namespace zizezuderar {

/// One output of the log-probability handler: the wrapped handler's output,
/// or a token's log probabilities.
template <class Output>
class LogProbabilityGeneration {
 public:
  static LogProbabilityGeneration generation(Output output) { return LogProbabilityGeneration(std::move(output)); }
  static LogProbabilityGeneration probability(GenerateTokenLogProbabilities record) {
    return LogProbabilityGeneration(std::move(record));
  }

  const Output* wrapped() const { return std::get_if<Output>(&value_); }
  std::optional<GenerateTokenLogProbabilities> logProbabilities() const {
    if (const auto* record = std::get_if<GenerateTokenLogProbabilities>(&value_)) return *record;
    return std::nullopt;
  }

 private:
  explicit LogProbabilityGeneration(std::variant<Output, GenerateTokenLogProbabilities> value)
      : value_(std::move(value)) {}
  std::variant<Output, GenerateTokenLogProbabilities> value_;
};

/// The Generation an output carries, if any.
inline std::optional<Generation> generationOf(const Generation& output) { return output; }
template <class Output>
std::optional<Generation> generationOf(const LogProbabilityGeneration<Output>& output) {
  if (const Output* wrapped = output.wrapped()) return generationOf(*wrapped);
  return std::nullopt;
}

/// Emits each token's materialised log probabilities, then what the base
/// handler emits for it.
template <class Output>
class LogProbabilityTokenLoopHandler final : public TokenLoopHandler<LogProbabilityGeneration<Output>> {
 public:
  using Base = TokenLoopHandler<Output>;
  using Wrapped = LogProbabilityGeneration<Output>;
  using Emit = typename TokenLoopHandler<Wrapped>::Emit;
  using LogProbabilities = typename TokenLoopHandler<Wrapped>::LogProbabilities;

  explicit LogProbabilityTokenLoopHandler(std::unique_ptr<Base> base) : base_(std::move(base)) {}

  std::set<TokenId> additionalStopTokenIDs() const override { return base_->additionalStopTokenIDs(); }
  bool receivesStopTokens() const override { return base_->receivesStopTokens(); }
  bool canEndForSteering() const override { return base_->canEndForSteering(); }

  TokenLoopDisposition onToken(TokenId token, const LogProbabilities& logProbabilities, const Emit& emit) override {
    if (!emitRecord(logProbabilities, emit)) return TokenLoopDisposition::cancelled;
    return base_->onToken(token, logProbabilities, wrapping(emit));
  }
  TokenLoopDisposition onStopToken(TokenId token, const LogProbabilities& logProbabilities,
                                   const Emit& emit) override {
    if (!emitRecord(logProbabilities, emit)) return TokenLoopDisposition::cancelled;
    return base_->onStopToken(token, logProbabilities, wrapping(emit));
  }
  TokenLoopDisposition onGenerationEnd(const Emit& emit) override { return base_->onGenerationEnd(wrapping(emit)); }
  Wrapped infoEvent(GenerateCompletionInfo info) override {
    return Wrapped::generation(base_->infoEvent(std::move(info)));
  }

 private:
  static bool emitRecord(const LogProbabilities& logProbabilities, const Emit& emit) {
    return !logProbabilities || emit(Wrapped::probability(logProbabilities->materialize()));
  }
  static typename Base::Emit wrapping(const Emit& emit) {
    return [&emit](Output output) { return emit(Wrapped::generation(std::move(output))); };
  }

  std::unique_ptr<Base> base_;
};

/// Plain text events: the text handler itself.
struct TextGenerationTransformer {
  void configure(GenerateParameters&) const {}
  std::unique_ptr<TextToolTokenLoopHandler> makeHandler(std::unique_ptr<TextToolTokenLoopHandler> handler) const {
    return handler;
  }
};

/// Text events preceded by each token's log probabilities with `topCount`
/// alternatives.
struct LogProbabilityGenerationTransformer {
  std::int64_t topCount = 0;

  void configure(GenerateParameters& parameters) const { parameters.logProbabilities = topCount; }
  std::unique_ptr<LogProbabilityTokenLoopHandler<Generation>> makeHandler(
      std::unique_ptr<TextToolTokenLoopHandler> handler) const {
    return std::make_unique<LogProbabilityTokenLoopHandler<Generation>>(std::move(handler));
  }
};

}  // namespace zizezuderar
