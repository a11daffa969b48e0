// The two steps that end every decode step: a logit processor bends a row of
// logits (penalties, suppressed tokens, thinking budgets), then a sampler
// draws the next token from it.
//
// Shapes: logits are [rows, vocabulary] (one row in practice); a token array
// holds one id per row. Processors and samplers belong to one generation and
// are used from one task at a time. A processor is told the prompt once, every
// token the iterator keeps (didSample), every token handed to the caller
// (didEmit) and the end of the generation (finalizeGeneration). copy() gives
// an independent processor with the current state: speculative decoding runs
// draft and verification passes on copies and only then tells the real
// processor what was accepted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ZIZEZUderar/Tokenizer.h"
#include "array/Array.h"

namespace zizezuderar {

class LogitSampler {
 public:
  virtual ~LogitSampler() = default;
  /// Draws one token id per row of the logits.
  virtual nd::Array sample(const nd::Array& logits) = 0;
};

class LogitProcessor {
 public:
  virtual ~LogitProcessor() = default;
  /// Receives the prompt's token array once, before the first token.
  virtual void prompt(const nd::Array& promptTokens) = 0;
  /// The adjusted logits.
  virtual nd::Array process(const nd::Array& logits) = 0;
  /// Receives every sampled token array the iterator keeps.
  virtual void didSample(const nd::Array& token) = 0;
  /// Receives a token id actually handed to the caller.
  virtual void didEmit(TokenId token) { (void)token; }
  /// Called once when the generation ends.
  virtual void finalizeGeneration() {}
  /// An independent processor holding the current state.
  virtual std::unique_ptr<LogitProcessor> copy() const = 0;
};

/// Implemented by processors that count the reasoning tokens of a generation.
class GenerationReasoningTokenCounting {
 public:
  virtual ~GenerationReasoningTokenCounting() = default;
  virtual std::optional<std::int64_t> generationReasoningTokenCount() const = 0;
};

}  // namespace zizezuderar
