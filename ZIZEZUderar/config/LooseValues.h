// Loosely typed configuration values.
//
// Tools that write model configuration files give one setting in several
// JSON shapes. `IntOrIntArray` takes one integer or an array of integers
// ("eos_token_id", per-layer widths given once for all layers).
// `StringOrNumber` takes one value of a settings dictionary, above all of a
// rotary scaling dictionary, which mixes strings, integers, floats, lists and
// booleans; `LooseDictionary` is such a dictionary.
//
// Both are immutable values, copied and shared freely between threads.
// Decoding failures are platform::json::DecodeError naming the coding path.
#pragma once

#include "platform/json/Codec.h"
#include "platform/json/CodecFwd.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zizezuderar {

class IntOrIntArray {
 public:
  explicit IntOrIntArray(std::vector<std::int64_t> values) : values_(std::move(values)) {}
  explicit IntOrIntArray(std::int64_t value) : values_{value} {}

  const std::vector<std::int64_t>& values() const noexcept { return values_; }

  // The setting of one layer: a single value answers every position,
  // otherwise the value at `position`. Throws std::out_of_range when the
  // array holds no value for it (an empty array, or a position at or past
  // the count); callers that index by layer check `requireCoverage` first.
  std::int64_t operator[](std::size_t position) const;

  // Whether positions 0 ..< count all have a value.
  bool covers(std::size_t count) const noexcept { return values_.size() == 1 || values_.size() >= count; }
  // Throws ModelFactoryError (invalidConfiguration) naming `key` unless the
  // values cover `count` positions.
  void requireCoverage(std::size_t count, std::string_view key) const;

  bool operator==(const IntOrIntArray&) const = default;

  // One integer or an array of integers; anything else is a type mismatch
  // for `IntOrIntArray`. Exactly one value is written as a bare integer.
  static IntOrIntArray decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;

 private:
  std::vector<std::int64_t> values_;
};

class StringOrNumber {
 public:
  // The cases; their order is that of the payload's alternatives.
  enum class Kind { string, int_, float_, ints, floats, bool_ };

  static StringOrNumber string(std::string value) {
    return StringOrNumber(Payload(std::in_place_index<0>, std::move(value)));
  }
  static StringOrNumber integer(std::int64_t value) { return StringOrNumber(Payload(std::in_place_index<1>, value)); }
  static StringOrNumber number(float value) { return StringOrNumber(Payload(std::in_place_index<2>, value)); }
  static StringOrNumber integers(std::vector<std::int64_t> values) {
    return StringOrNumber(Payload(std::in_place_index<3>, std::move(values)));
  }
  static StringOrNumber numbers(std::vector<float> values) {
    return StringOrNumber(Payload(std::in_place_index<4>, std::move(values)));
  }
  static StringOrNumber boolean(bool value) { return StringOrNumber(Payload(std::in_place_index<5>, value)); }

  Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }

  // The text of a `string`; nothing for every other case.
  std::optional<std::string> stringValue() const;
  // An `int`, a one-element `ints`, or a `bool` as 1 or 0. A float never
  // reads as an integer.
  std::optional<std::int64_t> asInt() const;
  // An `int` or `float`, a one-element `ints` or `floats`, or a `bool` as
  // 1 or 0.
  std::optional<float> asFloat() const;
  // An `int` as a one-element list, or an `ints`.
  std::optional<std::vector<std::int64_t>> asInts() const;
  // Any number or boolean as a one-element list, or either list as floats.
  std::optional<std::vector<float>> asFloats() const;

  // Same case and equal payloads; floats compare as numbers (NaN is equal to
  // nothing), and `int` 1 differs from `float` 1.0.
  bool operator==(const StringOrNumber&) const = default;

  // Tries, in order: integer, float, array of integers, array of floats,
  // boolean, string; the first that reads wins. When none does, the error of
  // the string attempt is thrown.
  static StringOrNumber decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;

 private:
  using Payload = std::variant<std::string, std::int64_t, float, std::vector<std::int64_t>, std::vector<float>, bool>;
  explicit StringOrNumber(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

// A settings dictionary of loose values, such as a rotary scaling
// dictionary. A member whose value is null counts as absent.
using LooseDictionary = std::map<std::string, StringOrNumber>;

}  // namespace zizezuderar

template <>
struct platform::json::Codec<zizezuderar::LooseDictionary> {
  static void encode(Encoder& out, const zizezuderar::LooseDictionary& dictionary);
  static zizezuderar::LooseDictionary decode(const Decoder& in);
};
