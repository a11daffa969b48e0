#include <gtest/gtest.h>

#include "array/Ops.h"
#include "array/Quantization.h"
#include "array/Random.h"

namespace nd {
namespace {

std::vector<std::uint32_t> words(const Array& packed) {
  std::vector<std::uint32_t> out;
  for (auto w : packed.astype(Dtype::int64).toVector<std::int64_t>()) out.push_back(std::uint32_t(w));
  return out;
}

// A group whose codes come out as i mod 2^bits: values 0, 1, ..., with the
// group's maximum at 2^bits - 1 so the scale is exactly 1 and the bias 0.
Array countingGroup(int bits, int groupSize) {
  std::vector<float> values(static_cast<std::size_t>(groupSize));
  for (int i = 0; i < groupSize; ++i) values[std::size_t(i)] = float(i % (1 << bits));
  values.back() = float((1 << bits) - 1);
  return fromVector(values, {1, groupSize});
}

TEST(QuantizationTest, PackedWordsAreAnLsbFirstBitStream) {
  struct Case {
    int bits, groupSize;
    std::vector<std::uint32_t> firstWords;
  };
  // Worked by hand from codes 0, 1, 2, ... laid out LSB first:
  //  2 bits: bytes 0b11'10'01'00 = 0xE4;  4 bits: nibbles 0..7 then 8..15;
  //  3 bits: codes 0..7 fill 24 bits (octal 76543210 = 0xFAC688), codes 0, 1
  //          sit at bits 24 and 27, and code 2 straddles: its low bits 0b10
  //          at bits 30-31 give 0x80000000, its high bit (0) opens word 1;
  //  5 bits: codes 0..5 fill 30 bits (0x0A418820), code 6 = 0b00110 puts 0b10
  //          at bits 30-31 and 0b001 at the start of word 1 (then code 7 at
  //          bit 3, code 8 at bit 8, ...);
  //  6 bits: codes 0..4 fill 30 bits (0x040C2040), code 5 = 0b000101 puts
  //          0b01 at bit 30 and 0b0001 at the start of word 1;
  //  8 bits: bytes 0, 1, 2, 3.
  const Case cases[] = {
      {2, 32, {0xE4E4E4E4u, 0xE4E4E4E4u}},
      {3, 32, {0x88FAC688u}},
      {4, 32, {0x76543210u, 0xFEDCBA98u}},
      {5, 32, {0x8A418820u, 0x1 | (7u << 3) | (8u << 8) | (9u << 13) | (10u << 18) | (11u << 23) | (12u << 28)}},
      {6, 64, {0x440C2040u, 0x1 | (6u << 4) | (7u << 10) | (8u << 16) | (9u << 22) | (10u << 28)}},
      {8, 128, {0x03020100u, 0x07060504u}},
  };
  for (const auto& c : cases) {
    const QuantizedArrays q = quantize(countingGroup(c.bits, c.groupSize), c.groupSize, c.bits);
    EXPECT_EQ(q.wq.dtype(), Dtype::uint32);
    EXPECT_EQ(q.wq.shape(), (Shape{1, c.groupSize * c.bits / 32})) << c.bits;
    EXPECT_FLOAT_EQ(q.scales.item<float>(), 1.0f) << c.bits;
    EXPECT_FLOAT_EQ(q.biases->item<float>(), 0.0f) << c.bits;
    const auto got = words(q.wq);
    for (std::size_t i = 0; i < c.firstWords.size(); ++i)
      EXPECT_EQ(got[i], c.firstWords[i]) << c.bits << " bits, word " << i << std::hex << " got " << got[i];
    EXPECT_TRUE(arrayEqual(unpackBits(q.wq, c.bits), countingGroup(c.bits, c.groupSize).astype(Dtype::int32)));
  }
}

TEST(QuantizationTest, AffineRoundTripStaysWithinHalfAStep) {
  random::seed(7);
  const Array w = random::normal({8, 256});
  for (int bits : {2, 3, 4, 5, 6, 8})
    for (int groupSize : {32, 64, 128}) {
      const QuantizedArrays q = quantize(w, groupSize, bits);
      EXPECT_EQ(q.scales.shape(), (Shape{8, 256 / groupSize}));
      const Array back = dequantize(q.wq, q.scales, q.biases, groupSize, bits);
      EXPECT_EQ(back.shape(), w.shape());
      const Array step = repeat(q.scales, groupSize, 1);
      const Array excess = abs(back - w) - step * 0.5 - 1e-5;
      EXPECT_LE(max(excess).item<float>(), 0.0f) << bits << " bits, group " << groupSize;
    }
}

TEST(QuantizationTest, ScalesFollowTheInputTypeAndBadParametersAreRefused) {
  const Array w = ones({4, 64}, Dtype::bfloat16);
  const QuantizedArrays q = quantize(w, 64, 4);
  EXPECT_EQ(q.scales.dtype(), Dtype::bfloat16);
  EXPECT_EQ(dequantize(q.wq, q.scales, q.biases, 64, 4).dtype(), Dtype::bfloat16);
  EXPECT_THROW(quantize(w, 64, 7), QuantizationError);
  EXPECT_THROW(quantize(w, 48, 4), QuantizationError);
  EXPECT_THROW(quantize(ones({4, 96}), 64, 4), QuantizationError);
  EXPECT_THROW(quantize(w, 64, 4, QuantizationMode::mxfp4), QuantizationError);
  // Scales that do not cover the packed matrix are refused, not read past.
  const Array x = ones({1, 64});
  EXPECT_THROW(quantizedMatmul(x, q.wq, q.scales.index({Slice(0, 2)}), q.biases, true, 64, 4), QuantizationError);
}

TEST(QuantizationTest, FloatingModesRoundTripRepresentableValues) {
  // Values that are exact in the element format times a power of two come
  // back exactly.
  std::vector<float> values;
  const float e2m1[] = {0, 0.5f, 1, 1.5f, 2, 3, 4, 6, -0.5f, -1, -1.5f, -2, -3, -4, -6, 0};
  for (int i = 0; i < 32; ++i) values.push_back(e2m1[i % 16] * 0.25f);
  const Array w = fromVector(values, {1, 32});
  for (auto mode : {QuantizationMode::mxfp4, QuantizationMode::mxfp8, QuantizationMode::nvfp4}) {
    const QuantizedArrays q = quantize(w, defaultGroupSize(mode), defaultBits(mode), mode);
    EXPECT_FALSE(q.biases.has_value());
    EXPECT_EQ(q.scales.dtype(), Dtype::uint8);
    const Array back = dequantize(q.wq, q.scales, std::nullopt, defaultGroupSize(mode), defaultBits(mode), mode,
                                  std::nullopt, Dtype::float32);
    EXPECT_TRUE(allClose(back, w, 0, 0)) << quantizationModeName(mode) << back.toString();
  }
  // mxfp4 scale of a group whose largest magnitude is 6 * 0.25: 2^(0 - 2),
  // byte 125.
  const QuantizedArrays mx = quantize(w, 32, 4, QuantizationMode::mxfp4);
  EXPECT_EQ(mx.scales.item<int>(), 125);
  // Codes: 0.0 -> 0, 0.125 (0.5 * scale) -> 1, ... packed LSB first.
  EXPECT_EQ(words(mx.wq)[0], 0x76543210u);
  EXPECT_EQ(words(mx.wq)[1], 0x0FEDCBA9u);
}

TEST(QuantizationTest, QuantizedProductsEqualProductsOnDequantizedWeights) {
  random::seed(11);
  struct Case {
    Shape x;
    int n, bits, groupSize;
    Dtype dtype;
    Dtype weightType = Dtype::float32;  // the scales' and biases' type
  };
  const Case cases[] = {
      {{2, 256}, 48, 4, 64, Dtype::float32, Dtype::bfloat16},
      {{1, 256}, 48, 8, 128, Dtype::float32, Dtype::float16},
      {{3, 256}, 40, 4, 128, Dtype::bfloat16, Dtype::bfloat16},
      {{2, 256}, 24, 8, 32, Dtype::bfloat16, Dtype::bfloat16},
      {{1, 256}, 96, 4, 64, Dtype::float32},
      {{3, 256}, 96, 8, 32, Dtype::float32},
      {{2, 5, 256}, 40, 4, 128, Dtype::float32},  // long input: blocked path
      {{1, 128}, 64, 3, 32, Dtype::float32},      // reference path
      {{2, 128}, 16, 4, 64, Dtype::bfloat16},
      // Tiles of output rows with rows left over, every scale type, masked
      // group loads, and a product spread over several threads.
      {{1, 256}, 47, 4, 32, Dtype::bfloat16, Dtype::bfloat16},
      {{1, 192}, 30, 4, 64, Dtype::bfloat16, Dtype::float16},
      {{2, 384}, 33, 8, 32, Dtype::bfloat16, Dtype::bfloat16},
      {{5, 256}, 20, 8, 128, Dtype::bfloat16},
      {{1, 4096}, 601, 4, 64, Dtype::bfloat16, Dtype::bfloat16},
      {{1, 4096}, 602, 8, 64, Dtype::bfloat16, Dtype::bfloat16},
  };
  for (const auto& c : cases) {
    const std::int64_t k = c.x.back();
    const Array w = random::normal({c.n, k}).astype(c.weightType);
    const Array x = random::normal(c.x).astype(c.dtype);
    const QuantizedArrays q = quantize(w, c.groupSize, c.bits);
    const Array dense = dequantize(q.wq, q.scales, q.biases, c.groupSize, c.bits, QuantizationMode::affine,
                                   std::nullopt, Dtype::float32);
    const Array expected = matmul(x.astype(Dtype::float32), transpose(dense));
    const Array got = quantizedMatmul(x, q.wq, q.scales, q.biases, true, c.groupSize, c.bits);
    EXPECT_EQ(got.dtype(), c.dtype);
    const double tolerance = c.dtype == Dtype::bfloat16 ? 5e-2 : 1e-3;
    EXPECT_TRUE(allClose(got.astype(Dtype::float32), expected, tolerance, tolerance)) << c.bits << " bits";
  }
}

// Every short input (the row counts with kernels of their own) against the
// dequantised product, for each layout the direct kernels read.
TEST(QuantizationTest, EveryShortInputMatchesTheDequantisedProduct) {
  random::seed(13);
  for (const Dtype dtype : {Dtype::float32, Dtype::bfloat16})
    for (const int bits : {4, 8})
      for (const int groupSize : {32, 64, 128})
        for (std::int64_t rows = 1; rows <= 9; ++rows) {
          const Array w = random::normal({40, 256});
          const Array x = random::normal({rows, 256}).astype(dtype);
          const QuantizedArrays q = quantize(w, groupSize, bits);
          const Array dense = dequantize(q.wq, q.scales, q.biases, groupSize, bits, QuantizationMode::affine,
                                         std::nullopt, Dtype::float32);
          const Array expected = matmul(x.astype(Dtype::float32), transpose(dense));
          const Array got = quantizedMatmul(x, q.wq, q.scales, q.biases, true, groupSize, bits);
          const double tolerance = dtype == Dtype::bfloat16 ? 5e-2 : 1e-3;
          EXPECT_TRUE(allClose(got.astype(Dtype::float32), expected, tolerance, tolerance))
              << rows << " rows, " << bits << " bits, groups of " << groupSize << ", " << dtypeName(dtype);
        }
}

TEST(QuantizationTest, UntransposedAndBatchedProductsBroadcast) {
  random::seed(3);
  // W is [K, N] quantised along N; x @ W.
  const Array w = random::normal({2, 64, 128});
  const QuantizedArrays q = quantize(w, 64, 4);
  const Array x = random::normal({2, 3, 64});
  const Array dense = dequantize(q.wq, q.scales, q.biases, 64, 4);
  const Array got = quantizedMatmul(x, q.wq, q.scales, q.biases, false, 64, 4);
  EXPECT_EQ(got.shape(), (Shape{2, 3, 128}));
  EXPECT_TRUE(allClose(got, matmul(x, dense), 1e-4, 1e-4));
  // One quantised head serving a broadcast axis of queries.
  const Array heads = random::normal({2, 4, 3, 128});
  const Array grouped =
      quantizedMatmul(heads, q.wq.expandDims(1), q.scales.expandDims(1), q.biases->expandDims(1), true, 64, 4);
  EXPECT_EQ(grouped.shape(), (Shape{2, 4, 3, 64}));
  EXPECT_TRUE(allClose(grouped, matmul(heads, swapAxes(dense, -1, -2).expandDims(1)), 1e-4, 1e-4));
}

}  // namespace
}  // namespace nd

namespace nd {
namespace {

// Products against a quantised key-value cache, [batch, heads, 1, positions,
// packed] shared by the grouped query heads: scores against the keys
// (transposed) and weights against the values (untransposed), read from a
// view of the first positions of a longer cache, for every width, group size
// and input type, against the product on the dequantised cache.
TEST(QuantizationTest, BatchedCacheProductsMatchTheDequantisedProduct) {
  random::seed(17);
  const int64_t B = 2, Hkv = 2, repeats = 3, L = 2, capacity = 90, S = 70, D = 256, Dv = 128;
  for (const int bits : {2, 3, 4, 5, 6, 8})
    for (const int groupSize : {32, 64, 128}) {
      const auto cacheOf = [&](int64_t width) {
        const QuantizedArrays q = quantize(random::normal({B, Hkv, 1, capacity, width}), groupSize, bits);
        const auto filled = [&](const Array& a) { return a.index({ellipsis, Slice(0, S), Slice()}); };
        return QuantizedArrays{filled(q.wq), filled(q.scales), filled(*q.biases)};
      };
      const QuantizedArrays keys = cacheOf(D), values = cacheOf(Dv);
      for (const Dtype dtype : {Dtype::float32, Dtype::bfloat16, Dtype::float16}) {
        SCOPED_TRACE(std::to_string(bits) + " bits, group " + std::to_string(groupSize) + ", " + std::string(dtypeName(dtype)));
        const double tolerance = dtype == Dtype::float32 ? 1e-4 : 2e-2;
        const Array q = random::normal({B, Hkv, repeats, L, D}).astype(dtype);
        const Array scores = quantizedMatmul(q, keys.wq, keys.scales, keys.biases, true, groupSize, bits);
        EXPECT_EQ(scores.dtype(), dtype);
        EXPECT_EQ(scores.shape(), (Shape{B, Hkv, repeats, L, S}));
        EXPECT_TRUE(allClose(scores.astype(Dtype::float32),
                             quantizedMatmulReference(q.astype(Dtype::float32), keys.wq, keys.scales, keys.biases,
                                                      true, groupSize, bits),
                             tolerance, tolerance));
        const Array weights = softmax(random::normal({B, Hkv, repeats, L, S}), -1).astype(dtype);
        const Array out = quantizedMatmul(weights, values.wq, values.scales, values.biases, false, groupSize, bits);
        EXPECT_EQ(out.shape(), (Shape{B, Hkv, repeats, L, Dv}));
        EXPECT_TRUE(allClose(out.astype(Dtype::float32),
                             quantizedMatmulReference(weights.astype(Dtype::float32), values.wq, values.scales,
                                                      values.biases, false, groupSize, bits),
                             tolerance, tolerance));
      }
    }
}

TEST(GatherProductTest, ExpertsChosenPerTokenMatchPerExpertProducts) {
  random::seed(8);
  const Array experts = random::normal({4, 32, 64});  // [E, N, K]
  const QuantizedArrays q = quantize(experts, 32, 4);
  const Array x = random::normal({3, 2, 1, 64});  // tokens x chosen experts
  const Array indices = fromVector(std::vector<std::int32_t>{0, 3, 2, 2, 1, 0}, {3, 2});
  const Array got = gatherQuantizedMatmul(x, q.wq, q.scales, q.biases, std::nullopt, indices, true, 32, 4);
  const Array dense = dequantize(q.wq, q.scales, q.biases, 32, 4);
  const Array plain = gatherMM(x, swapAxes(dense, -1, -2), std::nullopt, indices);
  EXPECT_EQ(got.shape(), (Shape{3, 2, 1, 32}));
  EXPECT_TRUE(allClose(got, plain, 1e-4, 1e-4));
  const auto idx = indices.toVector<int>();
  for (int t = 0; t < 3; ++t)
    for (int e = 0; e < 2; ++e) {
      const Array expected = matmul(x.index({std::int64_t(t), std::int64_t(e)}),
                                    transpose(dense.index({std::int64_t(idx[std::size_t(t * 2 + e)])})));
      EXPECT_TRUE(allClose(got.index({std::int64_t(t), std::int64_t(e)}), expected, 1e-4, 1e-4));
    }
}

}  // namespace
}  // namespace nd

#include "array/Autograd.h"

namespace nd {
namespace {

TEST(QuantizationTest, GradientsFlowThroughQuantizedProductsToTheirInputs) {
  random::seed(12);
  const QuantizedArrays q = quantize(random::normal({16, 64}), 64, 4);
  const Array dense = dequantize(q.wq, q.scales, q.biases, 64, 4);
  const auto [values, gradients] = valueAndGrad(
      [&](const std::vector<Array>& in) {
        return std::vector<Array>{sum(quantizedMatmul(in[0], q.wq, q.scales, q.biases, true, 64, 4))};
      },
      {random::normal({2, 64})});
  // d/dx sum(x · Wᵀ) = the column sums of W, for every row of x.
  EXPECT_TRUE(allClose(gradients[0], broadcastTo(sum(dense, {0}, true), {2, 64}), 1e-5, 1e-5));
}

}  // namespace
}  // namespace nd
