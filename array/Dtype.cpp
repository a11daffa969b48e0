#include "array/Dtype.h"

namespace nd {

std::size_t itemSize(Dtype dtype) noexcept {
  switch (dtype) {
    case Dtype::bool_:
    case Dtype::uint8:
    case Dtype::int8:
    case Dtype::float8e4m3:
    case Dtype::float8e5m2:
    case Dtype::float8e8m0:
    case Dtype::float6e2m3:
    case Dtype::float6e3m2:
    case Dtype::float4e2m1: return 1;
    case Dtype::uint16:
    case Dtype::int16:
    case Dtype::float16:
    case Dtype::bfloat16: return 2;
    case Dtype::uint32:
    case Dtype::int32:
    case Dtype::float32: return 4;
    case Dtype::uint64:
    case Dtype::int64:
    case Dtype::float64:
    case Dtype::complex64: return 8;
  }
  return 0;
}

std::size_t bitWidth(Dtype dtype) noexcept {
  switch (dtype) {
    case Dtype::float6e2m3:
    case Dtype::float6e3m2: return 6;
    case Dtype::float4e2m1: return 4;
    default: return itemSize(dtype) * 8;
  }
}

bool isFloating(Dtype dtype) noexcept {
  switch (dtype) {
    case Dtype::float16:
    case Dtype::bfloat16:
    case Dtype::float32:
    case Dtype::float64:
    case Dtype::float8e4m3:
    case Dtype::float8e5m2:
    case Dtype::float8e8m0:
    case Dtype::float6e2m3:
    case Dtype::float6e3m2:
    case Dtype::float4e2m1: return true;
    default: return false;
  }
}

bool isInteger(Dtype dtype) noexcept {
  switch (dtype) {
    case Dtype::uint8:
    case Dtype::uint16:
    case Dtype::uint32:
    case Dtype::uint64:
    case Dtype::int8:
    case Dtype::int16:
    case Dtype::int32:
    case Dtype::int64: return true;
    default: return false;
  }
}

bool isUnsigned(Dtype dtype) noexcept {
  return dtype == Dtype::uint8 || dtype == Dtype::uint16 || dtype == Dtype::uint32 || dtype == Dtype::uint64;
}

std::string_view dtypeName(Dtype dtype) noexcept {
  switch (dtype) {
    case Dtype::bool_: return "bool";
    case Dtype::uint8: return "uint8";
    case Dtype::uint16: return "uint16";
    case Dtype::uint32: return "uint32";
    case Dtype::uint64: return "uint64";
    case Dtype::int8: return "int8";
    case Dtype::int16: return "int16";
    case Dtype::int32: return "int32";
    case Dtype::int64: return "int64";
    case Dtype::float16: return "float16";
    case Dtype::bfloat16: return "bfloat16";
    case Dtype::float32: return "float32";
    case Dtype::float64: return "float64";
    case Dtype::complex64: return "complex64";
    case Dtype::float8e4m3: return "float8_e4m3";
    case Dtype::float8e5m2: return "float8_e5m2";
    case Dtype::float8e8m0: return "float8_e8m0";
    case Dtype::float6e2m3: return "float6_e2m3";
    case Dtype::float6e3m2: return "float6_e3m2";
    case Dtype::float4e2m1: return "float4_e2m1";
  }
  return "unknown";
}

}  // namespace nd
