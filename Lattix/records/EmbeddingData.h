// The memory service's vector record: the embedding of one text, as every
// embedding provider returns it and as the service's JSON answers carry it.
#pragma once

#include "platform/json/CodecFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lattix {

// A vector as 32-bit floats (what every provider yields), or as the Base64
// text some clients send. JSON: an array of numbers, or that text as it is.
// Reading tries an array of numbers first, then a string; anything else is a
// type mismatch on "EmbeddingOutput".
class EmbeddingOutput {
 public:
  static EmbeddingOutput floats(std::vector<float> values) { return EmbeddingOutput(std::move(values)); }
  static EmbeddingOutput base64(std::string text) { return EmbeddingOutput(std::move(text)); }

  // The floats, or nullptr for the Base64 form.
  const std::vector<float>* asFloats() const noexcept { return std::get_if<std::vector<float>>(&value_); }
  // The Base64 text, or nullptr for the float form.
  const std::string* asBase64() const noexcept { return std::get_if<std::string>(&value_); }
  // The floats of either form, the Base64 text read as 32-bit little-endian
  // floats; nothing when that text is not Base64 of whole floats.
  std::optional<std::vector<float>> values() const;

  void encode(platform::json::Encoder& out) const;
  static EmbeddingOutput decode(const platform::json::Decoder& in);
  friend bool operator==(const EmbeddingOutput&, const EmbeddingOutput&) = default;

 private:
  explicit EmbeddingOutput(std::variant<std::vector<float>, std::string> value) : value_(std::move(value)) {}

  std::variant<std::vector<float>, std::string> value_;
};

// JSON keys "object", "embedding", "index", all required.
struct EmbeddingData {
  std::string object;  // "embedding" in every record the service makes
  EmbeddingOutput embedding = EmbeddingOutput::floats({});
  std::int64_t index = 0;  // position of the embedded text in the input list

  void encode(platform::json::Encoder& out) const;
  static EmbeddingData decode(const platform::json::Decoder& in);
  friend bool operator==(const EmbeddingData&, const EmbeddingData&) = default;
};

}  // namespace lattix
