// Loss functions.
#pragma once

#include "array/Array.h"

namespace nd::nn {

enum class LossReduction { none, mean, sum };

/// Cross-entropy of logits against targets along `axis`: class indices
/// (integer array, the logits' shape without `axis`) or probabilities (the
/// logits' shape). With label smoothing s the target distribution mixes in
/// s spread evenly over the classes.
Array crossEntropy(const Array& logits, const Array& targets, int axis = -1,
                   LossReduction reduction = LossReduction::none, float labelSmoothing = 0.0f);

}  // namespace nd::nn
