#include "ZIZEZUderar/model/DiffusionGemmaLayers.h"

#include <algorithm>

#include "array/Fast.h"
#include "array/Ops.h"

namespace zizezuderar {

nd::Array diffusionGemmaAddRMSNorm(const nd::Array& residual, const nd::Array& input, const nd::Array& weight) {
  return residual + nd::fast::rmsNorm(input, weight, 1e-6f);
}

nd::Array diffusionGemmaGeluMul(const nd::Array& gate, const nd::Array& up) { return nd::geluApproximate(gate) * up; }

std::vector<std::string> diffusionGemmaLayerTypes(int hiddenLayers, int slidingWindowPattern) {
  std::vector<std::string> pattern(static_cast<std::size_t>(std::max(slidingWindowPattern - 1, 0)), "sliding_attention");
  pattern.push_back("full_attention");
  std::vector<std::string> types;
  for (int i = 0; i < std::max(hiddenLayers, 0); ++i) types.push_back(pattern[static_cast<std::size_t>(i) % pattern.size()]);
  return types;
}

std::map<std::string, std::map<std::string, StringOrNumber>> diffusionGemmaDefaultRopeParameters() {
  return {
      {"full_attention",
       {{"partial_rotary_factor", StringOrNumber::number(0.25f)},
        {"rope_theta", StringOrNumber::number(1000000.0f)},
        {"rope_type", StringOrNumber::string("proportional")}}},
      {"sliding_attention",
       {{"rope_theta", StringOrNumber::number(10000.0f)}, {"rope_type", StringOrNumber::string("default")}}},
  };
}

}  // namespace zizezuderar
