// The penalties that push a generation away from recently seen tokens, each
// over its own window of recent ids (a TokenRing):
//
//   RepetitionContext       a recent token's logit v becomes v × penalty when
//                           v < 0, else v / penalty (once per distinct id)
//   PresencePenaltyContext  a recent token's logit loses the penalty (once per
//                           distinct id)
//   FrequencyPenaltyContext a token's logit loses penalty × its occurrences in
//                           the window
//
// Each context is a processor on its own: the prompt fills its window, every
// kept token is appended, and an empty window leaves the logits unchanged.
// PenaltyProcessor holds any of the three and applies them in the order
// repetition, presence, frequency. Plain values; copy() copies the value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ZIZEZUderar/generate/LogitProcessor.h"
#include "ZIZEZUderar/generate/TokenRing.h"

namespace zizezuderar {

/// What the three penalty contexts share: the window and its bookkeeping.
class RingPenaltyContext : public LogitProcessor {
 public:
  void prompt(const nd::Array& promptTokens) override { ring_.loadPrompt(promptTokens); }
  void didSample(const nd::Array& token) override { ring_.append(token); }
  const TokenRing& ring() const noexcept { return ring_; }

 protected:
  explicit RingPenaltyContext(std::int64_t contextSize) : ring_(contextSize) {}

 private:
  TokenRing ring_;
};

class RepetitionContext final : public RingPenaltyContext {
 public:
  RepetitionContext(float repetitionPenalty, std::int64_t repetitionContextSize)
      : RingPenaltyContext(repetitionContextSize), repetitionPenalty_(repetitionPenalty) {}
  nd::Array process(const nd::Array& logits) override;
  std::unique_ptr<LogitProcessor> copy() const override { return std::make_unique<RepetitionContext>(*this); }
  float repetitionPenalty() const noexcept { return repetitionPenalty_; }

 private:
  float repetitionPenalty_;
};

class PresencePenaltyContext final : public RingPenaltyContext {
 public:
  PresencePenaltyContext(float presencePenalty, std::int64_t presenceContextSize)
      : RingPenaltyContext(presenceContextSize), presencePenalty_(presencePenalty) {}
  nd::Array process(const nd::Array& logits) override;
  std::unique_ptr<LogitProcessor> copy() const override { return std::make_unique<PresencePenaltyContext>(*this); }
  float presencePenalty() const noexcept { return presencePenalty_; }

 private:
  float presencePenalty_;
};

class FrequencyPenaltyContext final : public RingPenaltyContext {
 public:
  FrequencyPenaltyContext(float frequencyPenalty, std::int64_t frequencyContextSize)
      : RingPenaltyContext(frequencyContextSize), frequencyPenalty_(frequencyPenalty) {}
  nd::Array process(const nd::Array& logits) override;
  std::unique_ptr<LogitProcessor> copy() const override { return std::make_unique<FrequencyPenaltyContext>(*this); }
  float frequencyPenalty() const noexcept { return frequencyPenalty_; }

 private:
  float frequencyPenalty_;
};

class PenaltyProcessor final : public LogitProcessor {
 public:
  PenaltyProcessor(std::optional<RepetitionContext> repetitionContext,
                   std::optional<PresencePenaltyContext> presenceContext,
                   std::optional<FrequencyPenaltyContext> frequencyContext)
      : repetitionContext_(std::move(repetitionContext)),
        presenceContext_(std::move(presenceContext)),
        frequencyContext_(std::move(frequencyContext)) {}

  void prompt(const nd::Array& promptTokens) override;
  nd::Array process(const nd::Array& logits) override;
  void didSample(const nd::Array& token) override;
  std::unique_ptr<LogitProcessor> copy() const override { return std::make_unique<PenaltyProcessor>(*this); }

  const std::optional<RepetitionContext>& repetitionContext() const noexcept { return repetitionContext_; }
  const std::optional<PresencePenaltyContext>& presenceContext() const noexcept { return presenceContext_; }
  const std::optional<FrequencyPenaltyContext>& frequencyContext() const noexcept { return frequencyContext_; }

 private:
  std::optional<RepetitionContext> repetitionContext_;
  std::optional<PresencePenaltyContext> presenceContext_;
  std::optional<FrequencyPenaltyContext> frequencyContext_;
};

}  // namespace zizezuderar
