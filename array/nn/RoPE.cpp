#include "array/nn/RoPE.h"

#include "array/Fast.h"

namespace nd::nn {

RoPE::RoPE(int dims, bool traditional, float base, float scale)
    : dims_(dims), traditional_(traditional), base_(base), scale_(scale) {}

Array RoPE::operator()(const Array& x, std::int64_t offset) const {
  return fast::rope(x, dims_, traditional_, base_, scale_, offset);
}

Array RoPE::operator()(const Array& x, const Array& offsets) const {
  return fast::rope(x, dims_, traditional_, base_, scale_, offsets);
}

}  // namespace nd::nn
