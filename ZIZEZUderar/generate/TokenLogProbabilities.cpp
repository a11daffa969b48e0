#include "ZIZEZUderar/generate/TokenLogProbabilities.h"

#include <algorithm>

#include "array/Ops.h"

namespace zizezuderar {

nd::Array logProbabilityDistribution(const nd::Array& logits) {
  const nd::Array input = logits.dtype() == nd::Dtype::bfloat16 ? logits.astype(nd::Dtype::float32) : logits;
  return nd::subtract(input, nd::logSumExp(input, {-1}, true));
}

DeferredTokenLogProbabilities::DeferredTokenLogProbabilities(const nd::Array& logProbabilities, const nd::Array& token,
                                                             std::int64_t topK)
    : token_(token) {
  const nd::Array ids = token.astype(nd::Dtype::int64).reshape({-1, 1});
  chosenLogProbability_ = nd::takeAlongAxis(logProbabilities, ids, -1).astype(nd::Dtype::float32);
  const std::int64_t vocabulary = logProbabilities.dim(-1);
  const std::int64_t k = std::clamp<std::int64_t>(topK, 0, vocabulary);
  if (k == 0) return;
  const nd::Array negated = nd::negative(logProbabilities);
  const nd::Array candidates =
      k == vocabulary ? nd::argsort(negated, -1)
                      : nd::sliceAxis(nd::argpartition(negated, static_cast<int>(k - 1), -1), -1, 0, k);
  const nd::Array values = nd::takeAlongAxis(logProbabilities, candidates, -1);
  const nd::Array order = nd::argsort(nd::negative(values), -1);
  topTokenIDs_ = nd::takeAlongAxis(candidates, order, -1).astype(nd::Dtype::int32);
  topLogProbabilities_ = nd::takeAlongAxis(values, order, -1).astype(nd::Dtype::float32);
}

std::vector<DeferredTokenLogProbabilities> DeferredTokenLogProbabilities::recording(
    const std::vector<nd::Array>& tokens, const std::vector<nd::Array>& logits, std::optional<std::int64_t> topK) {
  if (!topK || tokens.empty()) return {};
  std::vector<nd::Array> flatTokens;
  for (const nd::Array& token : tokens) flatTokens.push_back(token.astype(nd::Dtype::int64).reshape({-1}));
  std::vector<nd::Array> rows;
  for (const nd::Array& block : logits) rows.push_back(block.reshape({-1, block.dim(-1)}));
  const nd::Array allTokens = nd::concatenate(flatTokens, 0);
  const DeferredTokenLogProbabilities batch(logProbabilityDistribution(nd::concatenate(rows, 0)), allTokens, *topK);
  std::vector<DeferredTokenLogProbabilities> records;
  std::vector<nd::Array> pending;
  for (std::int64_t j = 0; j < allTokens.size(); ++j) {
    const auto row = [j](const nd::Array& array) { return nd::sliceAxis(array, 0, j, j + 1); };
    std::optional<nd::Array> ids, values;
    if (batch.topTokenIDs_) {
      ids = row(*batch.topTokenIDs_);
      values = row(*batch.topLogProbabilities_);
    }
    records.push_back(DeferredTokenLogProbabilities(row(allTokens), row(batch.chosenLogProbability_), ids, values));
    for (const nd::Array& array : records.back().arrays()) pending.push_back(array);
  }
  nd::asyncEval(pending);
  return records;
}

std::vector<nd::Array> DeferredTokenLogProbabilities::arrays() const {
  std::vector<nd::Array> result{chosenLogProbability_};
  if (topTokenIDs_ && topLogProbabilities_) {
    result.push_back(*topTokenIDs_);
    result.push_back(*topLogProbabilities_);
  }
  return result;
}

GenerateTokenLogProbabilities DeferredTokenLogProbabilities::materialize() const {
  GenerateTokenLogProbabilities result;
  if (topTokenIDs_ && topLogProbabilities_) {
    const std::vector<int> ids = topTokenIDs_->flatten().toVector<int>();
    const std::vector<float> values = topLogProbabilities_->flatten().toVector<float>();
    for (std::size_t i = 0; i < ids.size() && i < values.size(); ++i) {
      result.topLogProbabilities.push_back({ids[i], values[i]});
    }
  }
  result.chosen = {token_.astype(nd::Dtype::int64).item<std::int64_t>(), chosenLogProbability_.item<float>()};
  return result;
}

}  // namespace zizezuderar
