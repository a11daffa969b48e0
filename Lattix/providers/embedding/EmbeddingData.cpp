#include "Lattix/providers/embedding/EmbeddingData.h"

#include "platform/json/Json.h"

namespace lattix {

void EmbeddingOutput::encode(platform::json::Encoder& out) const {
  if (const auto* values = asFloats()) {
    out.encode(*values);
  } else {
    out.string(*asBase64());
  }
}

EmbeddingOutput EmbeddingOutput::decode(const platform::json::Decoder& in) {
  if (in.isArray()) {
    try {
      return floats(in.decode<std::vector<float>>());
    } catch (const platform::json::DecodeError&) {
      // Not numbers: reported below as neither form.
    }
  } else if (in.isString()) {
    return base64(in.string());
  }
  in.failTypeMismatch("EmbeddingOutput");
}

void EmbeddingData::encode(platform::json::Encoder& out) const {
  out.object().field("object", object).field("embedding", embedding).field("index", index);
}

EmbeddingData EmbeddingData::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("object"), object.required<EmbeddingOutput>("embedding"),
          object.required<std::int64_t>("index")};
}

}  // namespace lattix
