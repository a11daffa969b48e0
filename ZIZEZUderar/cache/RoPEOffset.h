// RoPEOffset: the position at which a step's rotary embedding starts, either
// one position for the whole batch (`scalar`) or one per sequence (`batch`, a
// one-dimensional integer array as long as the batch).
//
// A plain value: copying shares the array of the `batch` form. An absent
// offset (std::nullopt where one is optional) means position 0.
#pragma once

#include <cstdint>
#include <variant>

#include "array/Array.h"

namespace zizezuderar {

class RoPEOffset {
 public:
  static RoPEOffset scalar(std::int64_t position) { return RoPEOffset(position); }
  static RoPEOffset batch(nd::Array positions) { return RoPEOffset(std::move(positions)); }

  bool isScalar() const noexcept { return std::holds_alternative<std::int64_t>(value_); }
  bool isBatch() const noexcept { return !isScalar(); }
  /// REQUIRES: isScalar().
  std::int64_t scalarValue() const { return std::get<std::int64_t>(value_); }
  /// REQUIRES: isBatch().
  const nd::Array& batchValue() const { return std::get<nd::Array>(value_); }

 private:
  explicit RoPEOffset(std::variant<std::int64_t, nd::Array> value) : value_(std::move(value)) {}
  std::variant<std::int64_t, nd::Array> value_;
};

}  // namespace zizezuderar
