#include "array/nn/Dropout.h"

#include "array/Ops.h"
#include "array/Random.h"

namespace nd::nn {

Array Dropout::operator()(const Array& x) const {
  if (!training() || probability_ == 0.0f) return x;
  const double keep = 1.0 - static_cast<double>(probability_);
  const Array mask = random::bernoulli(keep, x.shape()).astype(x.dtype());
  return x * mask * scalar(1.0 / keep, x.dtype());
}

}  // namespace nd::nn
