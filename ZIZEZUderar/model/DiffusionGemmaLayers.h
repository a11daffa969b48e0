// Layer helpers of the block-diffusion Gemma language model: the fused
// residual-plus-RMS-norm and GELU-times-up operations of its layers, and
// the defaults its text configuration decodes with (per-layer attention
// kinds, RoPE parameters per kind). The array layer runs on the CPU, where
// the formulas are evaluated directly. Pure; none fails; any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ZIZEZUderar/config/LooseValues.h"
#include "array/Array.h"

namespace zizezuderar {

/// residual + rmsNorm(input) * weight, epsilon 1e-6.
nd::Array diffusionGemmaAddRMSNorm(const nd::Array& residual, const nd::Array& input, const nd::Array& weight);
/// tanh-approximated gelu(gate) * up.
nd::Array diffusionGemmaGeluMul(const nd::Array& gate, const nd::Array& up);
/// "sliding_attention" (pattern - 1) times then one "full_attention",
/// repeated and cut to `hiddenLayers` entries; `hiddenLayers` >= 0.
std::vector<std::string> diffusionGemmaLayerTypes(int hiddenLayers, int slidingWindowPattern);
/// Per layer kind, its RoPE parameters.
std::map<std::string, std::map<std::string, StringOrNumber>> diffusionGemmaDefaultRopeParameters();

}  // namespace zizezuderar
