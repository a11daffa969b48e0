#include "array/nn/Normalization.h"

#include "array/Ops.h"

namespace nd::nn {

Array rmsNorm(const Array& x, const std::optional<Array>& weight, float eps) {
  const Array xf = x.astype(Dtype::float32);
  Array y = xf * rsqrt(mean(square(xf), {-1}, true) + double(eps));
  if (weight) y = y * weight->astype(Dtype::float32);
  return y.astype(x.dtype());
}

Array layerNorm(const Array& x, const std::optional<Array>& weight, const std::optional<Array>& bias, float eps) {
  const Array xf = x.astype(Dtype::float32);
  const Array centred = xf - mean(xf, {-1}, true);
  Array y = centred * rsqrt(mean(square(centred), {-1}, true) + double(eps));
  if (weight) y = y * weight->astype(Dtype::float32);
  if (bias) y = y + bias->astype(Dtype::float32);
  return y.astype(x.dtype());
}

RMSNorm::RMSNorm(int dims, float eps) : weight(this, "weight", ones({dims})), eps_(eps) {}

Array RMSNorm::operator()(const Array& x) const { return rmsNorm(x, weight.optional(), eps_); }

LayerNorm::LayerNorm(int dims, float eps, bool affine, bool hasBias)
    : weight(this, "weight", affine ? std::optional<Array>(ones({dims})) : std::nullopt),
      bias(this, "bias", affine && hasBias ? std::optional<Array>(zeros({dims})) : std::nullopt),
      eps_(eps) {}

Array LayerNorm::operator()(const Array& x) const { return layerNorm(x, weight.optional(), bias.optional(), eps_); }

}  // namespace nd::nn
