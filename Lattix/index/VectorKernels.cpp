#include "Lattix/index/VectorKernels.h"

namespace lattix {
namespace {

// Eight independent partial sums let the compiler keep one vector register
// of accumulators without reassociating a single running sum.
constexpr std::size_t lanes = 8;

}  // namespace

__attribute__((target_clones("avx2,fma", "default")))
float squaredEuclidean(const float* a, const float* b, std::size_t count) noexcept {
  float partial[lanes] = {};
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    for (std::size_t j = 0; j < lanes; ++j) {
      const float difference = a[i + j] - b[i + j];
      partial[j] += difference * difference;
    }
  }
  float sum = 0;
  for (std::size_t j = 0; j < lanes; ++j) sum += partial[j];
  for (; i < count; ++i) {
    const float difference = a[i] - b[i];
    sum += difference * difference;
  }
  return sum;
}

__attribute__((target_clones("avx2,fma", "default")))
float dotProduct(const float* a, const float* b, std::size_t count) noexcept {
  float partial[lanes] = {};
  std::size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    for (std::size_t j = 0; j < lanes; ++j) partial[j] += a[i + j] * b[i + j];
  }
  float sum = 0;
  for (std::size_t j = 0; j < lanes; ++j) sum += partial[j];
  for (; i < count; ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace lattix
