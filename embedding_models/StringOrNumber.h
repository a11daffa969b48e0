// StringOrNumber: a configuration value that is a text, an integer, a float
// or a list of integers or floats, such as the entries of a `rope_scaling`
// map. Read from one JSON value by trying, in order, an integer, a float, a
// list of integers, a list of floats and a text; the first reading that
// succeeds decides the alternative. A plain value; safe to copy and share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/Codec.h"

namespace embedding_models {

class StringOrNumber {
 public:
  using Value = std::variant<std::string, std::int64_t, float, std::vector<std::int64_t>, std::vector<float>>;

  explicit StringOrNumber(Value value) : value_(std::move(value)) {}

  const Value& value() const noexcept { return value_; }
  bool operator==(const StringOrNumber& other) const = default;

  std::optional<std::vector<std::int64_t>> asInts() const;
  std::optional<std::int64_t> asInt() const;
  std::optional<std::vector<float>> asFloats() const;
  std::optional<float> asFloat() const;

  void encode(platform::json::Encoder& out) const;
  /// Fails with the text reading's error when no alternative fits.
  static StringOrNumber decode(const platform::json::Decoder& in);

 private:
  Value value_;
};

}  // namespace embedding_models
