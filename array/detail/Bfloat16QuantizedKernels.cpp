#include "array/detail/Bfloat16QuantizedKernels.h"

#include <array>
#include <bit>
#include <type_traits>
#include <vector>

#include "array/detail/Avx512.h"
#include "array/detail/ParallelRows.h"

namespace nd::detail {
namespace {

constexpr std::int64_t maxInputRows = 8;
// A thread's share of a product is worth starting only above some tens of
// microseconds of work.
constexpr std::int64_t minWeightsPerThread = std::int64_t(1) << 18;

// Per-group scales or biases, read in place in whatever floating type the
// checkpoint stores them.
class GroupValues {
 public:
  explicit GroupValues(const at::Tensor& values) : values_(values.data_ptr()), type_(values.scalar_type()) {}
  /// Sixteen values from index `first` on, as float32; lanes past `count`
  /// read as zero.
  [[gnu::target("avx512f,avx512bw,avx512vl")]] __m512 sixteen(std::int64_t first, std::int64_t count) const {
    return loadSixteen(values_, type_, first, count);
  }

 private:
  const void* values_;
  at::ScalarType type_;
};

// The inputs as every tile reads them: bfloat16 bits in the order the codes
// come out of a 64-element block, and the sum of each group of each input
// row (a group's bias adds bias * sum(x over the group)).
struct Inputs {
  std::vector<std::uint16_t> bits;
  std::vector<float> groupSums;
  std::int64_t groups;
};

// Widening a block's 32 bytes of 4-bit codes to 16-bit lanes puts element
// 2t in the low nibble of lane t and element 2t + 1 in the high one, so for
// 4 bits the inputs become [x0 x2 .. x62 | x1 x3 .. x63] per block. 8-bit
// codes come out in order.
template <int Bits>
[[gnu::target("avx512f,avx512bw")]] Inputs prepareInputs(const c10::BFloat16* x, std::int64_t m, std::int64_t k,
                                                         int groupSize) {
  const auto* source = reinterpret_cast<const std::uint16_t*>(x);
  Inputs in{std::vector<std::uint16_t>(std::size_t(m * k)), std::vector<float>(std::size_t(m * (k / groupSize))),
            k / groupSize};
  alignas(64) std::array<std::uint16_t, 32> evenIndex{}, oddIndex{};
  for (int t = 0; t < 32; ++t) {
    evenIndex[std::size_t(t)] = std::uint16_t(2 * t);
    oddIndex[std::size_t(t)] = std::uint16_t(2 * t + 1);
  }
  const __m512i evens = _mm512_load_si512(evenIndex.data()), odds = _mm512_load_si512(oddIndex.data());
  for (std::int64_t i = 0; i < m * k; i += 64) {
    const __m512i first = _mm512_loadu_si512(source + i), second = _mm512_loadu_si512(source + i + 32);
    if constexpr (Bits == 4) {
      _mm512_storeu_si512(in.bits.data() + i, _mm512_permutex2var_epi16(first, evens, second));
      _mm512_storeu_si512(in.bits.data() + i + 32, _mm512_permutex2var_epi16(first, odds, second));
    } else {
      _mm512_storeu_si512(in.bits.data() + i, first);
      _mm512_storeu_si512(in.bits.data() + i + 32, second);
    }
  }
  for (std::int64_t g = 0; g < m * in.groups; ++g) {
    __m512 sum = _mm512_setzero_ps();
    for (int j = 0; j < groupSize; j += 16)
      sum = _mm512_add_ps(
          sum, bfloat16ToFloat(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + g * groupSize + j))));
    in.groupSums[std::size_t(g)] = sumLanes(sum);
  }
  return in;
}

// The 32 code bytes of a 4-bit block as two sets of bfloat16 values: the
// low nibbles (even elements) and the high ones (odd elements). The table
// repeats the sixteen code values, since a lookup reads five index bits and
// the fifth, of a low nibble, belongs to the high one.
struct FourBitBlock {
  static constexpr std::int64_t bytes = 32;
  __m512i table;

  [[gnu::target("avx512f,avx512bw")]] FourBitBlock() {
    alignas(64) std::array<std::uint16_t, 32> values{};
    for (int j = 0; j < 32; ++j)
      values[std::size_t(j)] = std::uint16_t(std::bit_cast<std::uint32_t>(float(j % 16)) >> 16);
    table = _mm512_load_si512(values.data());
  }
  [[gnu::target("avx512f,avx512bw,avx512bf16")]] void decode(const std::uint8_t* codes, __m512bh& first,
                                                             __m512bh& second) const {
    const __m512i wide = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes)));
    first = (__m512bh)_mm512_permutexvar_epi16(wide, table);
    second = (__m512bh)_mm512_permutexvar_epi16(_mm512_srli_epi16(wide, 4), table);
  }
};

// The 64 code bytes of an 8-bit block as bfloat16 values (every integer
// below 256 is one): elements 0-31, then 32-63.
struct EightBitBlock {
  static constexpr std::int64_t bytes = 64;

  [[gnu::target("avx512f,avx512bw,avx512bf16")]] static __m512 widen(const std::uint8_t* codes) {
    return _mm512_maskz_cvtepi32_ps(
        allLanes, _mm512_maskz_cvtepu8_epi32(allLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes))));
  }
  [[gnu::target("avx512f,avx512bw,avx512bf16")]] void decode(const std::uint8_t* codes, __m512bh& first,
                                                             __m512bh& second) const {
    first = _mm512_cvtne2ps_pbh(widen(codes + 16), widen(codes));
    second = _mm512_cvtne2ps_pbh(widen(codes + 48), widen(codes + 32));
  }
};

// Output rows [begin, end) for M input rows, R output rows at a time: the
// rows of a tile share each load of the inputs, and their independent sums
// keep the multiply-add units busy. While a tile runs, the next one's codes
// are fetched into the cache.
//
// Per 64-element block and input row: two pairwise dot products, each lane
// summing four elements, and one multiply-add by the block's scales. For
// 4-bit codes lane j holds elements 4j to 4j + 3, so with groups of 32 lanes
// 0-7 take the block's first scale and lanes 8-15 its second; 8-bit codes
// give the two halves of the block in separate products.
template <int Bits, int M, int R>
[[gnu::target("avx512f,avx512bw,avx512vl,avx512bf16")]] void productTiles(
    const Inputs& in, std::int64_t k, const std::uint8_t* packed, const GroupValues& scales, const GroupValues& biases,
    int groupSize, std::int64_t n, std::int64_t begin, std::int64_t end, float* out) {
  using Block = std::conditional_t<Bits == 4, FourBitBlock, EightBitBlock>;
  const Block decoder;
  const std::int64_t groups = in.groups, blocks = k / 64, rowBytes = blocks * Block::bytes;
  const std::int64_t scaleStride = (groups + 15) / 16 * 16 + 16;
  const int groupShift = std::countr_zero(unsigned(groupSize));
  // Each row's scales as float32, converted once per row rather than once
  // per block.
  std::vector<float> rowScales(static_cast<std::size_t>(R * scaleStride));
  std::int64_t row = begin;
  for (; row + R <= end; row += R) {
    __m512 total[R][M];
    float biasTerm[R][M];
    for (int t = 0; t < R; ++t) {
      __m512 biasSums[M];
      for (int r = 0; r < M; ++r) biasSums[r] = _mm512_setzero_ps();
      for (std::int64_t g = 0; g < groups; g += 16) {
        const std::int64_t first = (row + t) * groups + g;
        _mm512_storeu_ps(rowScales.data() + t * scaleStride + g, scales.sixteen(first, groups - g));
        const __m512 bias = biases.sixteen(first, groups - g);
        for (int r = 0; r < M; ++r)
          biasSums[r] = _mm512_fmadd_ps(
              bias, _mm512_maskz_loadu_ps(firstLanes(groups - g), in.groupSums.data() + r * groups + g), biasSums[r]);
      }
      for (int r = 0; r < M; ++r) {
        biasTerm[t][r] = sumLanes(biasSums[r]);
        total[t][r] = _mm512_setzero_ps();
      }
    }
    const std::uint8_t* codes = packed + row * rowBytes;
    const bool prefetchNext = row + 2 * R <= end;
    for (std::int64_t block = 0; block < blocks; ++block) {
      if (prefetchNext && (Bits == 8 || (block & 1) == 0))
        for (int t = 0; t < R; ++t)
          _mm_prefetch(reinterpret_cast<const char*>(codes + (R + t) * rowBytes + block * Block::bytes), _MM_HINT_T0);
      const std::uint16_t* x = in.bits.data() + block * 64;
#pragma GCC unroll 4
      for (int t = 0; t < R; ++t) {
        __m512bh first, second;
        decoder.decode(codes + t * rowBytes + block * Block::bytes, first, second);
        const float* s = rowScales.data() + t * scaleStride;
        if (groupSize == 32 && Bits == 8) {
          const __m512 firstScale = _mm512_set1_ps(s[2 * block]), secondScale = _mm512_set1_ps(s[2 * block + 1]);
          for (int r = 0; r < M; ++r) {
            const std::uint16_t* xr = x + r * k;
            const __m512 a = _mm512_dpbf16_ps(_mm512_setzero_ps(), first, (__m512bh)_mm512_loadu_si512(xr));
            const __m512 b = _mm512_dpbf16_ps(_mm512_setzero_ps(), second, (__m512bh)_mm512_loadu_si512(xr + 32));
            total[t][r] = _mm512_fmadd_ps(b, secondScale, _mm512_fmadd_ps(a, firstScale, total[t][r]));
          }
          continue;
        }
        const __m512 scale = groupSize == 32 ? _mm512_mask_blend_ps(0xFF00, _mm512_set1_ps(s[2 * block]),
                                                                    _mm512_set1_ps(s[2 * block + 1]))
                                             : _mm512_set1_ps(s[(block * 64) >> groupShift]);
        for (int r = 0; r < M; ++r) {
          const std::uint16_t* xr = x + r * k;
          const __m512 dot =
              _mm512_dpbf16_ps(_mm512_dpbf16_ps(_mm512_setzero_ps(), first, (__m512bh)_mm512_loadu_si512(xr)), second,
                               (__m512bh)_mm512_loadu_si512(xr + 32));
          total[t][r] = _mm512_fmadd_ps(dot, scale, total[t][r]);
        }
      }
    }
    for (int t = 0; t < R; ++t)
      for (int r = 0; r < M; ++r) out[r * n + row + t] = sumLanes(total[t][r]) + biasTerm[t][r];
  }
  if constexpr (R > 1)
    if (row < end) productTiles<Bits, M, 1>(in, k, packed, scales, biases, groupSize, n, row, end, out);
}

template <int Bits, int M>
void product(const c10::BFloat16* x, std::int64_t k, const std::uint32_t* packed, const at::Tensor& scales,
             const at::Tensor& biases, std::int64_t n, int groupSize, float* out) {
  const Inputs in = prepareInputs<Bits>(x, M, k, groupSize);
  constexpr int tile = M == 1 ? 4 : M == 2 ? 2 : 1;
  const auto* codes = reinterpret_cast<const std::uint8_t*>(packed);
  const GroupValues scaleValues(scales), biasValues(biases);
  parallelRows(n, tile, minWeightsPerThread / k, [&](std::int64_t begin, std::int64_t end) {
    productTiles<Bits, M, tile>(in, k, codes, scaleValues, biasValues, groupSize, n, begin, end, out);
  });
}

template <int Bits>
void product(const c10::BFloat16* x, std::int64_t m, std::int64_t k, const std::uint32_t* packed,
             const at::Tensor& scales, const at::Tensor& biases, std::int64_t n, int groupSize, float* out) {
  switch (m) {
    case 1: return product<Bits, 1>(x, k, packed, scales, biases, n, groupSize, out);
    case 2: return product<Bits, 2>(x, k, packed, scales, biases, n, groupSize, out);
    case 3: return product<Bits, 3>(x, k, packed, scales, biases, n, groupSize, out);
    case 4: return product<Bits, 4>(x, k, packed, scales, biases, n, groupSize, out);
    case 5: return product<Bits, 5>(x, k, packed, scales, biases, n, groupSize, out);
    case 6: return product<Bits, 6>(x, k, packed, scales, biases, n, groupSize, out);
    case 7: return product<Bits, 7>(x, k, packed, scales, biases, n, groupSize, out);
    default: return product<Bits, 8>(x, k, packed, scales, biases, n, groupSize, out);
  }
}

}  // namespace

bool hasBfloat16DotProducts() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bf16");
  return supported;
}

bool servesBfloat16Product(std::int64_t m, std::int64_t k, int groupSize, int bits) {
  return m >= 1 && m <= maxInputRows && k % 64 == 0 && (groupSize == 32 || groupSize == 64 || groupSize == 128) &&
         (bits == 4 || bits == 8) && hasBfloat16DotProducts();
}

void affineBfloat16Product(const c10::BFloat16* x, std::int64_t m, std::int64_t k, const std::uint32_t* packed,
                           const at::Tensor& scales, const at::Tensor& biases, std::int64_t n, int groupSize, int bits,
                           float* out) {
  if (bits == 4)
    product<4>(x, m, k, packed, scales, biases, n, groupSize, out);
  else
    product<8>(x, m, k, packed, scales, biases, n, groupSize, out);
}

}  // namespace nd::detail
