#include "Lattix/records/EmbeddingData.h"

#include "platform/json/Base64.h"
#include "platform/json/Json.h"

#include <bit>

namespace lattix {

std::optional<std::vector<float>> EmbeddingOutput::values() const {
  if (const auto* given = asFloats()) return *given;
  const auto bytes = platform::json::decodeBase64(*asBase64());
  if (!bytes || bytes->size() % 4 != 0) return std::nullopt;
  std::vector<float> floats(bytes->size() / 4);
  for (std::size_t i = 0; i < floats.size(); ++i) {
    std::uint32_t bits = 0;
    for (int b = 3; b >= 0; --b) bits = (bits << 8) | std::to_integer<std::uint32_t>((*bytes)[i * 4 + static_cast<std::size_t>(b)]);
    floats[i] = std::bit_cast<float>(bits);
  }
  return floats;
}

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
