#include "TextLM/dense/RopeScalingWithFactorArrays.h"

namespace textlm::dense {

RopeScalingWithFactorArrays RopeScalingWithFactorArrays::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  RopeScalingWithFactorArrays r;
  r.type = object.optional<std::string>("type");
  r.factor = object.optional<float>("factor");
  r.longFactor = object.optional<std::vector<float>>("long_factor");
  r.shortFactor = object.optional<std::vector<float>>("short_factor");
  r.longMScale = object.optional<float>("long_mscale");
  r.shortMScale = object.optional<float>("short_mscale");
  return r;
}

void RopeScalingWithFactorArrays::encode(platform::json::Encoder& out) const {
  out.object()
      .field("type", type)
      .field("factor", factor)
      .field("long_factor", longFactor)
      .field("short_factor", shortFactor)
      .field("long_mscale", longMScale)
      .field("short_mscale", shortMScale);
}

}  // namespace textlm::dense
