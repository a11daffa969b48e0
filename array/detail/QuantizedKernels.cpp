#include "array/detail/QuantizedKernels.h"

#include <ATen/Parallel.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "array/detail/Bfloat16QuantizedKernels.h"

namespace nd::detail {
namespace {

// Per-group scales and biases read in place, in whatever floating type the
// checkpoint stores them: converting them for every product would cost
// about as much as the product.
class GroupAffine {
 public:
  GroupAffine(const at::Tensor& scales, const at::Tensor& biases)
      : scales_(scales.data_ptr()), biases_(biases.data_ptr()), type_(scales.scalar_type()) {}
  float scale(std::int64_t i) const { return load(scales_, i); }
  float bias(std::int64_t i) const { return load(biases_, i); }

 private:
  float load(const void* values, std::int64_t i) const {
    switch (type_) {
      case at::kBFloat16: return float(static_cast<const c10::BFloat16*>(values)[i]);
      case at::kHalf: return float(static_cast<const c10::Half*>(values)[i]);
      default: return static_cast<const float*>(values)[i];
    }
  }
  const void* scales_;
  const void* biases_;
  at::ScalarType type_;
};

// Up to this many rows the product walks the packed words once and serves
// every row from them; longer inputs dequantise blocks of W and use the BLAS
// matrix product, which wins once each weight is used many times.
constexpr std::int64_t directRowLimit = 8;
constexpr std::int64_t blockRows = 1024;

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

// Sum of each input row per group: the bias term of a group is
// bias * sum(x over the group).
std::vector<float> groupSumsOf(const float* x, std::int64_t m, std::int64_t k, int groupSize) {
  const std::int64_t groups = k / groupSize;
  std::vector<float> sums(static_cast<std::size_t>(m * groups), 0.0f);
  for (std::int64_t r = 0; r < m; ++r)
    for (std::int64_t g = 0; g < groups; ++g) {
      float s = 0.0f;
      for (int i = 0; i < groupSize; ++i) s += x[r * k + g * groupSize + i];
      sums[std::size_t(r * groups + g)] = s;
    }
  return sums;
}

// Eight codes as floats: one 4-bit word, or two 8-bit words.
template <int Bits>
[[gnu::target("avx2,fma")]] inline __m256 expandCodes(const std::uint32_t* words) {
  if constexpr (Bits == 4) {
    const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i codes =
        _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(words[0])), shifts), _mm256_set1_epi32(0xF));
    return _mm256_cvtepi32_ps(codes);
  } else {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words));
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
  }
}

[[gnu::target("avx2,fma")]] inline float horizontalSum(__m256 v) {
  const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 pairs = _mm_add_ps(half, _mm_movehl_ps(half, half));
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// What M input rows sum to against one weight row, group after group: each
// group's partial sums (added chain by chain) times the group's scale, plus
// the group's bias times the sum of the inputs the group covers.
template <int M>
struct RowSums {
  __m256 total[M];
  float biasTerm[M];

  [[gnu::target("avx2,fma"), gnu::always_inline]] inline RowSums() {
    for (int r = 0; r < M; ++r) {
      total[r] = _mm256_setzero_ps();
      biasTerm[r] = 0.0f;
    }
  }

  // `groupSums` points at the group's input sum of row 0; row r's is
  // `groups` further on.
  template <int Chains>
  [[gnu::target("avx2,fma"), gnu::always_inline]] inline void addGroup(const __m256 (&partial)[Chains][M], float scale,
                                                                       float bias, const float* groupSums,
                                                                       std::int64_t groups) {
    const __m256 scales = _mm256_set1_ps(scale);
    for (int r = 0; r < M; ++r) {
      __m256 sum = partial[0][r];
      for (int c = 1; c < Chains; ++c) sum = _mm256_add_ps(sum, partial[c][r]);
      total[r] = _mm256_fmadd_ps(sum, scales, total[r]);
      biasTerm[r] += bias * groupSums[r * groups];
    }
  }

  // Writes row r's result to out[r * n].
  [[gnu::target("avx2,fma"), gnu::always_inline]] inline void store(float* out, std::int64_t n) const {
    for (int r = 0; r < M; ++r) out[r * n] = horizontalSum(total[r]) + biasTerm[r];
  }
};

// The row kernels below are `noipa`, so their callers never rely on what the
// compiler infers about them. GCC 12 at -O2 rewrites the loop that adds up
// RowSums::total into loads from a null base plus an index
// (`MEM[(vector(8) float *)0B + base + i * 8]`). Its late pure/const pass
// takes that for a null dereference, stops scanning the block there, misses
// the stores to `out` that follow in the same block, and declares the kernel
// pure ("Function found to be pure" in -fdump-tree-local-pure-const2); dead
// code elimination in the callers then deletes the call, whose result is
// unused, and `out` keeps whatever memory held. It struck the four-row
// kernels of both widths; the five- to eight-row kernels hold such a load
// too and stay impure only because the pass still sees other stores of
// theirs.

// Output rows [begin, end) for M input rows, eight codes at a time.
template <int Bits, int M>
[[gnu::target("avx2,fma"), gnu::noipa]] void directRowsAvx2(const float* x, std::int64_t k,
                                                             const std::uint32_t* packed, const GroupAffine& affine,
                                                             const float* groupSums, std::int64_t n, int groupSize,
                                                             std::int64_t begin, std::int64_t end, float* out) {
  const std::int64_t groups = k / groupSize;
  const std::int64_t wordsPerRow = k * Bits / 32;
  constexpr int wordsPerStep = Bits / 4;  // words holding eight codes
  for (std::int64_t row = begin; row < end; ++row) {
    const std::uint32_t* words = packed + row * wordsPerRow;
    RowSums<M> rowSums;
    for (std::int64_t g = 0; g < groups; ++g) {
      // Few rows make few independent sums; a second set of accumulators
      // keeps the multiply-add pipeline busy instead of waiting on one chain.
      constexpr int chains = M <= 4 ? 2 : 1;
      __m256 partial[chains][M];
      for (int c = 0; c < chains; ++c)
        for (int r = 0; r < M; ++r) partial[c][r] = _mm256_setzero_ps();
      const float* xg = x + g * groupSize;
      for (int step = 0; step < groupSize / 8; step += chains)
        for (int c = 0; c < chains; ++c) {
          const __m256 codes = expandCodes<Bits>(words + (g * groupSize / 8 + step + c) * wordsPerStep);
          for (int r = 0; r < M; ++r)
            partial[c][r] = _mm256_fmadd_ps(codes, _mm256_loadu_ps(xg + r * k + (step + c) * 8), partial[c][r]);
        }
      rowSums.addGroup(partial, affine.scale(row * groups + g), affine.bias(row * groups + g), groupSums + g, groups);
    }
    rowSums.store(out + row, n);
  }
}

// The 4-bit codes of 32 consecutive elements sit in 16 bytes, byte b
// holding element 2b in its low nibble and 2b + 1 in its high one. Taking the
// low nibbles of bytes 0-7, of bytes 8-15, then the high nibbles of each half
// needs no reordering of the codes when x is reordered to match, once per
// call: [x0 x2 .. x14 | x16 .. x30 | x1 x3 .. x15 | x17 .. x31].
std::vector<float> nibbleOrder(const float* x, std::int64_t m, std::int64_t k) {
  std::vector<float> out(static_cast<std::size_t>(m * k));
  for (std::int64_t r = 0; r < m; ++r)
    for (std::int64_t block = 0; block < k / 32; ++block)
      for (int t = 0; t < 32; ++t) {
        const int element = t < 16 ? 2 * t : 2 * (t - 16) + 1;
        out[std::size_t(r * k + block * 32 + t)] = x[r * k + block * 32 + element];
      }
  return out;
}

template <int M>
[[gnu::target("avx2,fma"), gnu::noipa]] void fourBitRowsAvx2(const float* xp, std::int64_t k,
                                                              const std::uint32_t* packed, const GroupAffine& affine,
                                                              const float* groupSums, std::int64_t n, int groupSize,
                                                              std::int64_t begin, std::int64_t end, float* out) {
  const std::int64_t groups = k / groupSize;
  const __m128i lowNibbles = _mm_set1_epi8(0x0F);
  for (std::int64_t row = begin; row < end; ++row) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(packed + row * (k / 8));
    RowSums<M> rowSums;
    for (std::int64_t g = 0; g < groups; ++g) {
      // Independent sums, so consecutive multiply-adds do not wait on each
      // other: four per row for one or two rows, fewer as rows add their own.
      constexpr int chains = M <= 2 ? 4 : (M <= 4 ? 2 : 1);
      __m256 partial[chains][M];
      for (int c = 0; c < chains; ++c)
        for (int r = 0; r < M; ++r) partial[c][r] = _mm256_setzero_ps();
      for (std::int64_t block = g * groupSize / 32; block < (g + 1) * groupSize / 32; ++block) {
        const __m128i packedBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + block * 16));
        const __m128i low = _mm_and_si128(packedBytes, lowNibbles);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(packedBytes, 4), lowNibbles);
        const __m256 c0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(low));
        const __m256 c1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(low, low)));
        const __m256 c2 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(high));
        const __m256 c3 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(high, high)));
        for (int r = 0; r < M; ++r) {
          const float* xb = xp + r * k + block * 32;
          partial[0][r] = _mm256_fmadd_ps(c0, _mm256_loadu_ps(xb), partial[0][r]);
          partial[1 % chains][r] = _mm256_fmadd_ps(c1, _mm256_loadu_ps(xb + 8), partial[1 % chains][r]);
          partial[2 % chains][r] = _mm256_fmadd_ps(c2, _mm256_loadu_ps(xb + 16), partial[2 % chains][r]);
          partial[3 % chains][r] = _mm256_fmadd_ps(c3, _mm256_loadu_ps(xb + 24), partial[3 % chains][r]);
        }
      }
      rowSums.addGroup(partial, affine.scale(row * groups + g), affine.bias(row * groups + g), groupSums + g, groups);
    }
    rowSums.store(out + row, n);
  }
}

// For groups of 64 or more: eight words hold 64 codes, code 8w + j in
// nibble j of word w. Shifting all eight words right by 4j and masking gives
// codes j, 8 + j, ..., 56 + j without any lane shuffling, so x is reordered
// to match: [x0 x8 .. x56 | x1 x9 .. x57 | ... | x7 .. x63] per 64 elements.
std::vector<float> strideOrder(const float* x, std::int64_t m, std::int64_t k) {
  std::vector<float> out(static_cast<std::size_t>(m * k));
  for (std::int64_t r = 0; r < m; ++r)
    for (std::int64_t block = 0; block < k / 64; ++block)
      for (int j = 0; j < 8; ++j)
        for (int w = 0; w < 8; ++w)
          out[std::size_t(r * k + block * 64 + j * 8 + w)] = x[r * k + block * 64 + w * 8 + j];
  return out;
}

template <int M>
[[gnu::target("avx2,fma"), gnu::noipa]] void fourBitStrideRowsAvx2(const float* xs, std::int64_t k,
                                                                    const std::uint32_t* packed,
                                                                    const GroupAffine& affine, const float* groupSums,
                                                                    std::int64_t n, int groupSize, std::int64_t begin,
                                                                    std::int64_t end, float* out) {
  const std::int64_t groups = k / groupSize;
  const __m256i mask = _mm256_set1_epi32(0xF);
  for (std::int64_t row = begin; row < end; ++row) {
    const std::uint32_t* words = packed + row * (k / 8);
    RowSums<M> rowSums;
    for (std::int64_t g = 0; g < groups; ++g) {
      constexpr int chains = M <= 2 ? 4 : (M <= 4 ? 2 : 1);
      __m256 partial[chains][M];
      for (int c = 0; c < chains; ++c)
        for (int r = 0; r < M; ++r) partial[c][r] = _mm256_setzero_ps();
      for (std::int64_t block = g * groupSize / 64; block < (g + 1) * groupSize / 64; ++block) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + block * 8));
        // Nibble j of every word: codes j, 8 + j, ..., 56 + j. Unrolled, so
        // the shifts are immediates and the sums stay in registers.
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
          const __m256 codes = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 4 * j), mask));
          for (int r = 0; r < M; ++r)
            partial[j % chains][r] =
                _mm256_fmadd_ps(codes, _mm256_loadu_ps(xs + r * k + block * 64 + j * 8), partial[j % chains][r]);
        }
      }
      rowSums.addGroup(partial, affine.scale(row * groups + g), affine.bias(row * groups + g), groupSums + g, groups);
    }
    rowSums.store(out + row, n);
  }
}

template <int Bits, int M>
void directProductAvx2(const float* x, std::int64_t k, const std::uint32_t* packed, const GroupAffine& affine,
                       std::int64_t n, int groupSize, float* out) {
  const std::vector<float> sums = groupSumsOf(x, M, k, groupSize);
  if constexpr (Bits == 4) {
    if (groupSize % 64 == 0) {
      const std::vector<float> reordered = strideOrder(x, M, k);
      at::parallel_for(0, n, 64, [&](std::int64_t begin, std::int64_t end) {
        fourBitStrideRowsAvx2<M>(reordered.data(), k, packed, affine, sums.data(), n, groupSize, begin, end, out);
      });
      return;
    }
    const std::vector<float> reordered = nibbleOrder(x, M, k);
    at::parallel_for(0, n, 64, [&](std::int64_t begin, std::int64_t end) {
      fourBitRowsAvx2<M>(reordered.data(), k, packed, affine, sums.data(), n, groupSize, begin, end, out);
    });
  } else {
    at::parallel_for(0, n, 64, [&](std::int64_t begin, std::int64_t end) {
      directRowsAvx2<Bits, M>(x, k, packed, affine, sums.data(), n, groupSize, begin, end, out);
    });
  }
}

template <int Bits>
bool tryDirectAvx2(const float* x, std::int64_t m, std::int64_t k, const std::uint32_t* packed,
                   const GroupAffine& affine, std::int64_t n, int groupSize, float* out) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return false;
  switch (m) {
    case 1: directProductAvx2<Bits, 1>(x, k, packed, affine, n, groupSize, out); return true;
    case 2: directProductAvx2<Bits, 2>(x, k, packed, affine, n, groupSize, out); return true;
    case 3: directProductAvx2<Bits, 3>(x, k, packed, affine, n, groupSize, out); return true;
    case 4: directProductAvx2<Bits, 4>(x, k, packed, affine, n, groupSize, out); return true;
    case 5: directProductAvx2<Bits, 5>(x, k, packed, affine, n, groupSize, out); return true;
    case 6: directProductAvx2<Bits, 6>(x, k, packed, affine, n, groupSize, out); return true;
    case 7: directProductAvx2<Bits, 7>(x, k, packed, affine, n, groupSize, out); return true;
    case 8: directProductAvx2<Bits, 8>(x, k, packed, affine, n, groupSize, out); return true;
    default: return false;
  }
}

template <int Bits>
void directProduct(const float* x, std::int64_t m, std::int64_t k, const std::uint32_t* packed,
                   const GroupAffine& affine, std::int64_t n, int groupSize, float* out) {
  if (tryDirectAvx2<Bits>(x, m, k, packed, affine, n, groupSize, out)) return;
  const std::int64_t groups = k / groupSize;
  const std::int64_t wordsPerRow = k * Bits / 32;
  const std::vector<float> groupSums = groupSumsOf(x, m, k, groupSize);
  // torch's own pool: sharing it with torch's operations avoids two sets of
  // busy threads competing for the cores.
  at::parallel_for(0, n, 16, [&](std::int64_t begin, std::int64_t end) {
    std::vector<float> codes(static_cast<std::size_t>(groupSize));
    std::array<float, directRowLimit> acc{};
    for (std::int64_t row = begin; row < end; ++row) {
      acc.fill(0.0f);
      const std::uint32_t* words = packed + row * wordsPerRow;
      for (std::int64_t g = 0; g < groups; ++g) {
        decodeGroup<Bits>(words + g * groupSize * Bits / 32, groupSize, codes.data());
        const float scale = affine.scale(row * groups + g), bias = affine.bias(row * groups + g);
        for (std::int64_t r = 0; r < m; ++r)
          acc[std::size_t(r)] += scale * dot(x + r * k + g * groupSize, codes.data(), groupSize) +
                                 bias * groupSums[std::size_t(r * groups + g)];
      }
      for (std::int64_t r = 0; r < m; ++r) out[r * n + row] = acc[std::size_t(r)];
    }
  });
}

template <int Bits>
void dequantizeRows(const std::uint32_t* packed, const GroupAffine& affine, std::int64_t first, std::int64_t count,
                    std::int64_t k, int groupSize, float* out) {
  const std::int64_t groups = k / groupSize;
  const std::int64_t wordsPerRow = k * Bits / 32;
  at::parallel_for(0, count, 4, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      const std::int64_t row = first + i;
      float* dst = out + i * k;
      for (std::int64_t g = 0; g < groups; ++g) {
        decodeGroup<Bits>(packed + row * wordsPerRow + g * groupSize * Bits / 32, groupSize, dst + g * groupSize);
        const float scale = affine.scale(row * groups + g), bias = affine.bias(row * groups + g);
        for (int j = 0; j < groupSize; ++j) dst[g * groupSize + j] = dst[g * groupSize + j] * scale + bias;
      }
    }
  });
}

template <int Bits>
at::Tensor product(const at::Tensor& rows, const at::Tensor& packed, const at::Tensor& scales, const at::Tensor& biases,
                   int groupSize) {
  const std::int64_t m = rows.size(0), k = rows.size(1), n = packed.size(0);
  const auto* words = reinterpret_cast<const std::uint32_t*>(packed.data_ptr<std::int32_t>());
  at::Tensor out = at::empty({m, n}, at::kFloat);
  const bool bfloat16Input = rows.scalar_type() == at::kBFloat16;
  if (bfloat16Input && servesBfloat16Product(m, k, groupSize, Bits)) {
    affineBfloat16Product(rows.data_ptr<c10::BFloat16>(), m, k, words, scales, biases, n, groupSize, Bits,
                          out.data_ptr<float>());
    return out;
  }
  const GroupAffine affine(scales, biases);
  if (m <= directRowLimit) {
    const at::Tensor x = rows.to(at::kFloat);
    directProduct<Bits>(x.data_ptr<float>(), m, k, words, affine, n, groupSize, out.data_ptr<float>());
    return out;
  }
  // bfloat16 inputs multiply in bfloat16, as a dense bfloat16 layer would.
  const at::Tensor lhs = rows.to(bfloat16Input ? at::kBFloat16 : at::kFloat);
  at::Tensor block = at::empty({std::min(blockRows, n), k}, at::kFloat);
  for (std::int64_t first = 0; first < n; first += blockRows) {
    const std::int64_t count = std::min(blockRows, n - first);
    dequantizeRows<Bits>(words, affine, first, count, k, groupSize, block.data_ptr<float>());
    out.slice(1, first, first + count).copy_(at::mm(lhs, block.slice(0, 0, count).to(lhs.scalar_type()).t()));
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
