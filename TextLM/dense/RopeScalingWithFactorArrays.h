// The `rope_scaling` record of long-context models that give one rotary
// factor per rotated pair: `type` names the kind ("linear", "su",
// "longrope"), with `factor` and the `long_factor` / `short_factor` arrays
// and their magnitude scales. Every field is optional and unchecked; only
// the key "type" names the kind. A plain value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct RopeScalingWithFactorArrays {
  std::optional<std::vector<float>> longFactor;
  std::optional<std::vector<float>> shortFactor;
  std::optional<float> factor;
  std::optional<std::string> type;
  std::optional<float> longMScale;
  std::optional<float> shortMScale;

  static RopeScalingWithFactorArrays decode(const platform::json::Decoder& in);
  /// Writes the present keys in the order type, factor, long_factor,
  /// short_factor, long_mscale, short_mscale.
  void encode(platform::json::Encoder& out) const;
};

}  // namespace textlm::dense
