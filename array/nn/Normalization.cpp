#include "array/nn/Normalization.h"

#include "array/Fast.h"
#include "array/Ops.h"

namespace nd::nn {

RMSNorm::RMSNorm(int dims, float eps) : weight(this, "weight", ones({dims})), eps_(eps) {}

Array RMSNorm::operator()(const Array& x) const { return fast::rmsNorm(x, weight.optional(), eps_); }

LayerNorm::LayerNorm(int dims, float eps, bool affine, bool hasBias)
    : weight(this, "weight", affine ? std::optional<Array>(ones({dims})) : std::nullopt),
      bias(this, "bias", affine && hasBias ? std::optional<Array>(zeros({dims})) : std::nullopt),
      eps_(eps) {}

Array LayerNorm::operator()(const Array& x) const {
  return fast::layerNorm(x, weight.optional(), bias.optional(), eps_);
}

}  // namespace nd::nn
