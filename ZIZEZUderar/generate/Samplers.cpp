#include "ZIZEZUderar/generate/Samplers.h"

#include <cmath>
#include <limits>

#include "array/Ops.h"

namespace zizezuderar {
namespace {

std::shared_ptr<nd::random::RandomState> makeRandomState(std::optional<std::uint64_t> seed) {
  return seed ? std::make_shared<nd::random::RandomState>(*seed) : std::make_shared<nd::random::RandomState>();
}

nd::Array negativeInfinity(nd::Dtype dtype) {
  return nd::scalar(-std::numeric_limits<double>::infinity(), dtype);
}

}  // namespace

nd::Array ArgMaxSampler::sample(const nd::Array& logits) { return nd::argmax(logits, -1); }

TopPSampler::TopPSampler(float temperature, float topP, std::int64_t topK, float minP,
                         std::optional<std::uint64_t> seed)
    : temperature_(temperature), randomState_(makeRandomState(seed)) {
  if (topP > 0.0f && topP < 1.0f) topP_ = topP;
  if (topK > 0) topK_ = topK;
  if (minP > 0.0f) minP_ = minP;
}

nd::Array TopPSampler::sample(const nd::Array& logits) {
  const nd::Array input = logits.dtype() == nd::Dtype::bfloat16 ? logits.astype(nd::Dtype::float32) : logits;
  nd::Array logProbabilities = nd::subtract(input, nd::logSumExp(input, {-1}, true));
  nd::random::RandomState::Scope scope(*randomState_);
  if (topP_) logProbabilities = applyTopP(logProbabilities, *topP_);
  if (minP_) logProbabilities = applyMinP(logProbabilities, *minP_);
  if (topK_) logProbabilities = applyTopK(logProbabilities, *topK_);
  return nd::random::categorical(logProbabilities * (1.0 / static_cast<double>(temperature_)), -1);
}

CategoricalSampler::CategoricalSampler(float temperature, std::optional<std::uint64_t> seed)
    : temperature_(temperature), randomState_(makeRandomState(seed)) {}

nd::Array CategoricalSampler::sample(const nd::Array& logits) {
  nd::random::RandomState::Scope scope(*randomState_);
  return nd::random::categorical(logits * (1.0 / static_cast<double>(temperature_)), -1);
}

nd::Array applyTopP(const nd::Array& logProbabilities, float topP) {
  const nd::Array order = nd::argsort(logProbabilities, -1);
  const nd::Array ascending = nd::takeAlongAxis(logProbabilities, order, -1);
  const nd::Array cumulative = nd::cumsum(nd::exp(ascending), -1);
  const nd::Array kept = nd::where(cumulative > (1.0 - static_cast<double>(topP)), ascending,
                                   negativeInfinity(logProbabilities.dtype()));
  return nd::putAlongAxis(logProbabilities, order, kept, -1);
}

nd::Array applyMinP(const nd::Array& logProbabilities, float minP) {
  const nd::Array threshold = nd::max(logProbabilities, -1, true) + std::log(static_cast<double>(minP));
  return nd::where(logProbabilities < threshold, negativeInfinity(logProbabilities.dtype()), logProbabilities);
}

nd::Array applyTopK(const nd::Array& logProbabilities, std::int64_t topK) {
  const std::int64_t vocabulary = logProbabilities.dim(-1);
  if (topK >= vocabulary) return logProbabilities;
  const nd::Array order = nd::argpartition(nd::negative(logProbabilities), static_cast<int>(topK - 1), -1);
  const nd::Array discarded = nd::sliceAxis(order, -1, topK, vocabulary);
  const nd::Array fill = nd::broadcastTo(negativeInfinity(logProbabilities.dtype()), discarded.shape());
  return nd::putAlongAxis(logProbabilities, discarded, fill, -1);
}

}  // namespace zizezuderar
