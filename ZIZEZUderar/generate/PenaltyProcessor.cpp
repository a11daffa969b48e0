#include "ZIZEZUderar/generate/PenaltyProcessor.h"

#include "array/Ops.h"

namespace zizezuderar {

nd::Array RepetitionContext::process(const nd::Array& logits) {
  if (ring().count() == 0) return logits;
  const nd::Array ids = ring().recentIds();
  const nd::Array values = nd::takeAlongAxis(logits, ids, -1);
  const double penalty = repetitionPenalty_;
  const nd::Array penalised = nd::where(values < 0.0, values * penalty, values / penalty).astype(logits.dtype());
  return nd::putAlongAxis(logits, ids, penalised, -1);
}

nd::Array PresencePenaltyContext::process(const nd::Array& logits) {
  if (ring().count() == 0) return logits;
  const nd::Array ids = ring().recentIds();
  const nd::Array values = nd::takeAlongAxis(logits, ids, -1);
  const nd::Array penalised = (values - static_cast<double>(presencePenalty_)).astype(logits.dtype());
  return nd::putAlongAxis(logits, ids, penalised, -1);
}

nd::Array FrequencyPenaltyContext::process(const nd::Array& logits) {
  if (ring().count() == 0) return logits;
  const nd::Array ids = ring().recentIds().reshape({-1});
  const nd::Array counts = nd::scatterAddAxis(nd::zeros({logits.dim(-1)}), ids, nd::ones({ids.size()}), 0);
  const nd::Array penalty = (counts * static_cast<double>(frequencyPenalty_)).reshape({1, -1});
  return nd::subtract(logits, penalty.astype(logits.dtype()));
}

void PenaltyProcessor::prompt(const nd::Array& promptTokens) {
  if (repetitionContext_) repetitionContext_->prompt(promptTokens);
  if (presenceContext_) presenceContext_->prompt(promptTokens);
  if (frequencyContext_) frequencyContext_->prompt(promptTokens);
}

nd::Array PenaltyProcessor::process(const nd::Array& logits) {
  nd::Array result = logits;
  if (repetitionContext_) result = repetitionContext_->process(result);
  if (presenceContext_) result = presenceContext_->process(result);
  if (frequencyContext_) result = frequencyContext_->process(result);
  return result;
}

void PenaltyProcessor::didSample(const nd::Array& token) {
  if (repetitionContext_) repetitionContext_->didSample(token);
  if (presenceContext_) presenceContext_->didSample(token);
  if (frequencyContext_) frequencyContext_->didSample(token);
}

}  // namespace zizezuderar
