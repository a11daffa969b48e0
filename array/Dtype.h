// Element types of arrays.
//
// Arrays compute in the types libtorch supports on the CPU. Three kinds of
// element are only stored, never computed on directly:
//   - float16: held as float16, arithmetic runs after astype(float32/bfloat16);
//   - uint16/uint32/uint64: held bit for bit in int16/int32/int64 (packed
//     quantised words are uint32 held this way);
//   - float8 (e4m3, e5m2, e8m0): held as raw bytes in uint8;
//   - float6 (e2m3, e3m2) and float4 (e2m1): one code per byte in uint8, in
//     the low bits. Files pack them tightly (see Safetensors.h).
// astype() understands every stored form, so converting to a compute type
// gives the right values.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace nd {

enum class Dtype {
  bool_,
  uint8,
  uint16,
  uint32,
  uint64,
  int8,
  int16,
  int32,
  int64,
  float16,
  bfloat16,
  float32,
  float64,
  complex64,
  float8e4m3,
  float8e5m2,
  float8e8m0,
  float6e2m3,
  float6e3m2,
  float4e2m1,
};

/// Bytes one element takes in memory (a whole byte for the 4- and 6-bit
/// floats).
std::size_t itemSize(Dtype dtype) noexcept;
/// Bits one element takes when packed tightly, as files store it.
std::size_t bitWidth(Dtype dtype) noexcept;

bool isFloating(Dtype dtype) noexcept;
bool isInteger(Dtype dtype) noexcept;  // bool excluded
bool isUnsigned(Dtype dtype) noexcept;

/// Short lower-case name ("float32", "uint32", ...), for messages.
std::string_view dtypeName(Dtype dtype) noexcept;

}  // namespace nd
