#include "array/detail/QuantizedKernels.h"

#include <array>
#include <cstdint>
#include <vector>

namespace nd::detail {
namespace {

// Up to this many rows the product walks the packed words once and serves
// every row from them; longer inputs dequantise blocks of W and use the BLAS
// matrix product, which wins once each weight is used many times.
constexpr std::int64_t directRowLimit = 8;
constexpr std::int64_t blockRows = 256;

// Codes of one group as floats.
template <int Bits>
inline void decodeGroup(const std::uint32_t* words, int groupSize, float* out) {
  constexpr int perWord = 32 / Bits;
  constexpr std::uint32_t mask = (1u << Bits) - 1;
  for (int w = 0; w < groupSize / perWord; ++w) {
    const std::uint32_t word = words[w];
    for (int i = 0; i < perWord; ++i) out[w * perWord + i] = float((word >> (i * Bits)) & mask);
  }
}

[[gnu::target_clones("avx2,fma", "default")]] float dot(const float* a, const float* b, int n) {
  float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
  for (int i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

template <int Bits>
void directProduct(const float* x, std::int64_t m, std::int64_t k, const std::uint32_t* packed, const float* scales,
                   const float* biases, std::int64_t n, int groupSize, float* out) {
  const std::int64_t groups = k / groupSize;
  const std::int64_t wordsPerRow = k * Bits / 32;
  // Sum of each row's inputs per group: the bias term is bias * sum(x).
  std::vector<float> groupSums(std::size_t(m * groups));
  for (std::int64_t r = 0; r < m; ++r)
    for (std::int64_t g = 0; g < groups; ++g) {
      float s = 0.0f;
      for (int i = 0; i < groupSize; ++i) s += x[r * k + g * groupSize + i];
      groupSums[std::size_t(r * groups + g)] = s;
    }
#pragma omp parallel
  {
    std::vector<float> codes(static_cast<std::size_t>(groupSize));
    std::array<float, directRowLimit> acc{};
#pragma omp for schedule(static)
    for (std::int64_t row = 0; row < n; ++row) {
      acc.fill(0.0f);
      const std::uint32_t* words = packed + row * wordsPerRow;
      for (std::int64_t g = 0; g < groups; ++g) {
        decodeGroup<Bits>(words + g * groupSize * Bits / 32, groupSize, codes.data());
        const float scale = scales[row * groups + g], bias = biases[row * groups + g];
        for (std::int64_t r = 0; r < m; ++r)
          acc[std::size_t(r)] += scale * dot(x + r * k + g * groupSize, codes.data(), groupSize) +
                                 bias * groupSums[std::size_t(r * groups + g)];
      }
      for (std::int64_t r = 0; r < m; ++r) out[r * n + row] = acc[std::size_t(r)];
    }
  }
}

template <int Bits>
void dequantizeRows(const std::uint32_t* packed, const float* scales, const float* biases, std::int64_t first,
                    std::int64_t count, std::int64_t k, int groupSize, float* out) {
  const std::int64_t groups = k / groupSize;
  const std::int64_t wordsPerRow = k * Bits / 32;
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t row = first + i;
    float* dst = out + i * k;
    for (std::int64_t g = 0; g < groups; ++g) {
      decodeGroup<Bits>(packed + row * wordsPerRow + g * groupSize * Bits / 32, groupSize, dst + g * groupSize);
      const float scale = scales[row * groups + g], bias = biases[row * groups + g];
      for (int j = 0; j < groupSize; ++j) dst[g * groupSize + j] = dst[g * groupSize + j] * scale + bias;
    }
  }
}

template <int Bits>
at::Tensor product(const at::Tensor& rows, const at::Tensor& packed, const at::Tensor& scales,
                   const at::Tensor& biases, int groupSize) {
  const std::int64_t m = rows.size(0), k = rows.size(1), n = packed.size(0);
  const auto* words = reinterpret_cast<const std::uint32_t*>(packed.data_ptr<std::int32_t>());
  at::Tensor out = at::empty({m, n}, at::kFloat);
  if (m <= directRowLimit) {
    directProduct<Bits>(rows.data_ptr<float>(), m, k, words, scales.data_ptr<float>(), biases.data_ptr<float>(), n,
                        groupSize, out.data_ptr<float>());
    return out;
  }
  at::Tensor block = at::empty({std::min(blockRows, n), k}, at::kFloat);
  for (std::int64_t first = 0; first < n; first += blockRows) {
    const std::int64_t count = std::min(blockRows, n - first);
    dequantizeRows<Bits>(words, scales.data_ptr<float>(), biases.data_ptr<float>(), first, count, k, groupSize,
                         block.data_ptr<float>());
    out.slice(1, first, first + count).copy_(at::mm(rows, block.slice(0, 0, count).t()));
  }
  return out;
}

}  // namespace

at::Tensor affineQuantizedMatmul(const at::Tensor& rows, const at::Tensor& packed, const at::Tensor& scales,
                                 const at::Tensor& biases, int groupSize, int bits) {
  return bits == 4 ? product<4>(rows, packed, scales, biases, groupSize)
                   : product<8>(rows, packed, scales, biases, groupSize);
}

}  // namespace nd::detail
