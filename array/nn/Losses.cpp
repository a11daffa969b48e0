#include "array/nn/Losses.h"

#include <stdexcept>

#include "array/Ops.h"

namespace nd::nn {

Array crossEntropy(const Array& logits, const Array& targets, int axis, LossReduction reduction, float labelSmoothing) {
  const Array logProbabilities = logits - logSumExp(logits, {axis}, true);
  Array loss;
  if (targets.ndim() == logits.ndim()) {
    loss = -sum(logProbabilities * targets, Axes{axis});
  } else {
    const Array picked = takeAlongAxis(logProbabilities, expandDims(targets, axis), axis).squeeze(axis);
    loss = -picked;
  }
  if (labelSmoothing > 0.0f) {
    const Array uniformLoss = -mean(logProbabilities, Axes{axis});
    loss = loss * (1.0 - double(labelSmoothing)) + uniformLoss * double(labelSmoothing);
  }
  switch (reduction) {
    case LossReduction::none: return loss;
    case LossReduction::mean: return mean(loss);
    case LossReduction::sum: return sum(loss);
  }
  throw std::invalid_argument("unknown loss reduction");
}

}  // namespace nd::nn
