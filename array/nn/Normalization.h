// Normalisation layers. Both compute in float32 and return the input's type.
// Checkpoint keys: "weight" and (LayerNorm with bias) "bias".
#pragma once

#include "array/nn/Module.h"

namespace nd::nn {

/// x / sqrt(mean(x²) + eps) · weight over the last axis.
class RMSNorm : public Module {
 public:
  explicit RMSNorm(int dims, float eps = 1e-5f);
  std::string typeName() const override { return "RMSNorm"; }
  Array operator()(const Array& x) const;
  float eps() const noexcept { return eps_; }

  ParameterSlot weight;

 private:
  float eps_;
};

/// (x − mean) / sqrt(var + eps) · weight + bias over the last axis.
class LayerNorm : public Module {
 public:
  explicit LayerNorm(int dims, float eps = 1e-5f, bool affine = true, bool bias = true);
  std::string typeName() const override { return "LayerNorm"; }
  Array operator()(const Array& x) const;

  ParameterSlot weight;
  ParameterSlot bias;

 private:
  float eps_;
};

}  // namespace nd::nn
