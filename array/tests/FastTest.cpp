#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "array/Fast.h"
#include "array/Ops.h"
#include "array/Random.h"

namespace nd::fast {
namespace {

// Attention by loops over plain vectors: the reference.
std::vector<float> bruteForceAttention(const Array& q, const Array& k, const Array& v, float scale,
                                       const std::function<bool(int64_t, int64_t, int64_t, int64_t)>& visible,
                                       const std::function<float(int64_t, int64_t, int64_t, int64_t)>& additive,
                                       const std::vector<float>& sinks) {
  const auto qs = q.shape(), ks = k.shape(), vs = v.shape();
  const auto qv = q.toVector<float>(), kv = k.toVector<float>(), vv = v.toVector<float>();
  const int64_t B = qs[0], Hq = qs[1], L = qs[2], D = qs[3], Hkv = ks[1], S = ks[2], Dv = vs[3];
  std::vector<float> out(std::size_t(B * Hq * L * Dv), 0.0f);
  for (int64_t b = 0; b < B; ++b)
    for (int64_t h = 0; h < Hq; ++h) {
      const int64_t kh = h / (Hq / Hkv);
      for (int64_t i = 0; i < L; ++i) {
        std::vector<double> scores;
        double top = sinks.empty() ? -1e300 : sinks[std::size_t(h)];
        for (int64_t j = 0; j < S; ++j) {
          double s = 0;
          for (int64_t d = 0; d < D; ++d)
            s += double(qv[std::size_t(((b * Hq + h) * L + i) * D + d)]) *
                 kv[std::size_t(((b * Hkv + kh) * S + j) * D + d)];
          s = s * scale + additive(b, h, i, j);
          if (!visible(b, h, i, j)) s = -1e30;
          scores.push_back(s);
          top = std::max(top, s);
        }
        double total = sinks.empty() ? 0.0 : std::exp(sinks[std::size_t(h)] - top);
        for (auto& s : scores) total += (s = std::exp(s - top));
        for (int64_t j = 0; j < S; ++j)
          for (int64_t d = 0; d < Dv; ++d)
            out[std::size_t(((b * Hq + h) * L + i) * Dv + d)] +=
                float(scores[std::size_t(j)] / total * vv[std::size_t(((b * Hkv + kh) * S + j) * Dv + d)]);
      }
    }
  return out;
}

void expectNear(const Array& got, const std::vector<float>& expected, float tolerance = 1e-4f) {
  const auto values = got.astype(Dtype::float32).toVector<float>();
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) ASSERT_NEAR(values[i], expected[i], tolerance) << "at " << i;
}

TEST(AttentionTest, MatchesBruteForceForEveryMaskKindWithGroupedHeads) {
  random::seed(1);
  const int64_t B = 2, Hq = 8, Hkv = 2, L = 3, S = 5, D = 16;
  const Array q = random::normal({B, Hq, L, D}), k = random::normal({B, Hkv, S, D}), v = random::normal({B, Hkv, S, 8});
  const float scale = 0.25f;
  const auto all = [](int64_t, int64_t, int64_t, int64_t) { return true; };
  const auto zero = [](int64_t, int64_t, int64_t, int64_t) { return 0.0f; };

  expectNear(scaledDotProductAttention(q, k, v, scale, MaskMode::none()),
             bruteForceAttention(q, k, v, scale, all, zero, {}));
  expectNear(scaledDotProductAttention(q, k, v, scale, MaskMode::arrays({})),
             bruteForceAttention(q, k, v, scale, all, zero, {}));
  // Causal with L = 3, S = 5: query 0 sees keys 0..2, query 2 sees 0..4.
  expectNear(
      scaledDotProductAttention(q, k, v, scale, MaskMode::causal()),
      bruteForceAttention(q, k, v, scale, [](int64_t, int64_t, int64_t i, int64_t j) { return j <= i + 2; }, zero, {}));

  // A boolean [B, 1, L, S] mask broadcast over heads.
  std::vector<bool> keep;
  for (int64_t b = 0; b < B; ++b)
    for (int64_t i = 0; i < L; ++i)
      for (int64_t j = 0; j < S; ++j) keep.push_back((b + i + j) % 3 != 0);
  const Array boolMask = fromBools(keep, {B, 1, L, S});
  expectNear(scaledDotProductAttention(q, k, v, scale, MaskMode::array(boolMask)),
             bruteForceAttention(
                 q, k, v, scale,
                 [&](int64_t b, int64_t, int64_t i, int64_t j) { return bool(keep[std::size_t((b * L + i) * S + j)]); },
                 zero, {}));

  // An additive per-head [B, Hq, L, S] mask.
  const Array additive = random::normal({B, Hq, L, S});
  const auto add = additive.toVector<float>();
  expectNear(scaledDotProductAttention(q, k, v, scale, MaskMode::array(additive)),
             bruteForceAttention(q, k, v, scale, all,
                                 [&](int64_t b, int64_t h, int64_t i, int64_t j) {
                                   return add[std::size_t(((b * Hq + h) * L + i) * S + j)];
                                 },
                                 {}));

  // Sinks take probability without adding value.
  const Array sinks = random::normal({Hq});
  expectNear(scaledDotProductAttention(q, k, v, scale, MaskMode::causal(), sinks),
             bruteForceAttention(
                 q, k, v, scale, [](int64_t, int64_t, int64_t i, int64_t j) { return j <= i + 2; }, zero,
                 sinks.toVector<float>()));
}

TEST(AttentionTest, LongQueryRunsMatchBruteForceAcrossBlocks) {
  random::seed(9);
  const int64_t L = 300, S = 310;
  const Array q = random::normal({1, 2, L, 8}), k = random::normal({1, 1, S, 8}), v = random::normal({1, 1, S, 4});
  const auto zero = [](int64_t, int64_t, int64_t, int64_t) { return 0.0f; };
  expectNear(scaledDotProductAttention(q, k, v, 0.3f, MaskMode::causal()),
             bruteForceAttention(q, k, v, 0.3f, [&](int64_t, int64_t, int64_t i, int64_t j) { return j <= i + S - L; },
                                 zero, {}));
  std::vector<bool> keep;
  for (int64_t i = 0; i < L; ++i)
    for (int64_t j = 0; j < S; ++j) keep.push_back((i * 7 + j) % 5 != 0);
  const Array sinks = fromVector(std::vector<float>{0.5f, -1.0f}, {2});
  expectNear(
      scaledDotProductAttention(q, k, v, 0.3f, MaskMode::arrays({fromBools(keep, {1, 1, L, S})}), sinks),
      bruteForceAttention(
          q, k, v, 0.3f, [&](int64_t, int64_t, int64_t i, int64_t j) { return bool(keep[std::size_t(i * S + j)]); },
          zero, sinks.toVector<float>()));
}

TEST(AttentionTest, DecodeReadsBfloat16CacheViewsInPlace) {
  random::seed(10);
  // A cache buffer of 16 positions of which 11 are filled: the keys and
  // values handed over are views with a stride past the filled part.
  const Array kBuffer = random::normal({2, 2, 16, 8}).astype(Dtype::bfloat16);
  const Array vBuffer = random::normal({2, 2, 16, 4}).astype(Dtype::bfloat16);
  const Array k = kBuffer.index({ellipsis, Slice(0, 11), Slice()}),
              v = vBuffer.index({ellipsis, Slice(0, 11), Slice()});
  const Array q = random::normal({2, 6, 2, 8});
  const auto visible = [](int64_t, int64_t, int64_t i, int64_t j) { return j <= i + 9; };
  const auto zero = [](int64_t, int64_t, int64_t, int64_t) { return 0.0f; };
  const Array got = scaledDotProductAttention(q, k, v, 0.5f, MaskMode::causal());
  EXPECT_EQ(got.dtype(), Dtype::float32);
  expectNear(got, bruteForceAttention(q, contiguous(k).astype(Dtype::float32), contiguous(v).astype(Dtype::float32),
                                      0.5f, visible, zero, {}));
}

// Decode steps over stored caches of every type, against attention over the
// same values widened to float32: head sizes off the vector width, a cache
// long enough to be cut into many stretches, and masks that hide whole
// stretches (an additive window of minus infinity) or whole rows.
TEST(AttentionTest, DecodeOverStoredCachesMatchesBruteForceForEveryTypeShapeAndMask) {
  struct Shape {
    int64_t B, Hq, Hkv, L, S, D, Dv;
  };
  const Shape shapes[] = {{1, 1, 1, 1, 1, 8, 8}, {2, 6, 2, 3, 37, 24, 20}, {1, 8, 2, 1, 1500, 64, 64},
                          {1, 4, 4, 8, 300, 128, 96}};
  const auto zero = [](int64_t, int64_t, int64_t, int64_t) { return 0.0f; };
  const auto all = [](int64_t, int64_t, int64_t, int64_t) { return true; };
  random::seed(21);
  for (const Dtype dtype : {Dtype::float32, Dtype::bfloat16, Dtype::float16})
    for (const Shape& n : shapes) {
      SCOPED_TRACE(std::string(dtypeName(dtype)) + " S=" + std::to_string(n.S) + " L=" + std::to_string(n.L));
      const Array q = random::normal({n.B, n.Hq, n.L, n.D});
      const Array k = random::normal({n.B, n.Hkv, n.S, n.D}).astype(dtype);
      const Array v = random::normal({n.B, n.Hkv, n.S, n.Dv}).astype(dtype);
      const Array kf = k.astype(Dtype::float32), vf = v.astype(Dtype::float32);
      const float scale = 0.2f;
      const auto causal = [&](int64_t, int64_t, int64_t i, int64_t j) { return j <= n.S - n.L + i; };

      expectNear(scaledDotProductAttention(q, k, v, scale, MaskMode::none()),
                 bruteForceAttention(q, kf, vf, scale, all, zero, {}));
      expectNear(scaledDotProductAttention(q, k, v, scale, MaskMode::causal()),
                 bruteForceAttention(q, kf, vf, scale, causal, zero, {}));
      const Array sinks = random::normal({n.Hq});
      expectNear(scaledDotProductAttention(q, k, v, scale, MaskMode::causal(), sinks),
                 bruteForceAttention(q, kf, vf, scale, causal, zero, sinks.toVector<float>()));

      // Per-head boolean mask; query row 0 of head 0 sees nothing at all.
      std::vector<bool> keep;
      for (int64_t b = 0; b < n.B; ++b)
        for (int64_t h = 0; h < n.Hq; ++h)
          for (int64_t i = 0; i < n.L; ++i)
            for (int64_t j = 0; j < n.S; ++j) keep.push_back(!(h == 0 && i == 0) && (b + h + i * 3 + j) % 4 != 0);
      const auto kept = [&](int64_t b, int64_t h, int64_t i, int64_t j) {
        return bool(keep[std::size_t(((b * n.Hq + h) * n.L + i) * n.S + j)]);
      };
      expectNear(scaledDotProductAttention(q, k, v, scale, MaskMode::array(fromBools(keep, {n.B, n.Hq, n.L, n.S}))),
                 bruteForceAttention(q, kf, vf, scale, kept, zero, {}));

      // An additive [L, S] window: minus infinity before the last 40 positions.
      std::vector<float> window;
      for (int64_t i = 0; i < n.L; ++i)
        for (int64_t j = 0; j < n.S; ++j)
          window.push_back(j + 40 < n.S ? -std::numeric_limits<float>::infinity() : 0.01f * float(j % 7));
      const auto windowed = [&](int64_t, int64_t, int64_t i, int64_t j) { return window[std::size_t(i * n.S + j)]; };
      expectNear(scaledDotProductAttention(q, k, v, scale, MaskMode::array(fromVector(window, {n.L, n.S}))),
                 bruteForceAttention(q, kf, vf, scale, all, windowed, {}));
    }
}

TEST(AttentionTest, KeepsTheQueryTypeAndRefusesUnevenHeads) {
  const Array q = ones({1, 4, 1, 8}, Dtype::bfloat16), k = ones({1, 2, 3, 8}, Dtype::bfloat16);
  EXPECT_EQ(scaledDotProductAttention(q, k, k, 1.0f, MaskMode::none()).dtype(), Dtype::bfloat16);
  EXPECT_THROW(
      scaledDotProductAttention(ones({1, 3, 1, 8}), ones({1, 2, 3, 8}), ones({1, 2, 3, 8}), 1.0f, MaskMode::none()),
      std::invalid_argument);
}

// Rotation by loops: position p = (offset + i) * scale, frequency theta_j.
std::vector<float> bruteForceRope(const Array& x, int dims, bool traditional, const std::vector<double>& theta,
                                  const std::vector<int64_t>& offsets, float scale) {
  const auto shape = x.shape();
  auto values = x.toVector<float>();
  const int64_t B = shape[0], H = shape[1], L = shape[2], D = shape[3];
  for (int64_t b = 0; b < B; ++b)
    for (int64_t h = 0; h < H; ++h)
      for (int64_t i = 0; i < L; ++i) {
        float* row = values.data() + ((b * H + h) * L + i) * D;
        const double position = double(offsets[std::size_t(offsets.size() == 1 ? 0 : b)] + i) * scale;
        for (int j = 0; j < dims / 2; ++j) {
          const int a = traditional ? 2 * j : j, c = traditional ? 2 * j + 1 : j + dims / 2;
          const double angle = position * theta[std::size_t(j)];
          const double x0 = row[a], x1 = row[c];
          row[a] = float(x0 * std::cos(angle) - x1 * std::sin(angle));
          row[c] = float(x0 * std::sin(angle) + x1 * std::cos(angle));
        }
      }
  return values;
}

TEST(RopeTest, MatchesBruteForceInBothFormsWithOffsetsAndFrequencies) {
  random::seed(2);
  const Array x = random::normal({2, 3, 4, 12});
  const int dims = 8;
  std::vector<double> theta;
  for (int j = 0; j < dims / 2; ++j) theta.push_back(std::pow(10000.0, -2.0 * j / dims));
  for (bool traditional : {false, true}) {
    expectNear(rope(x, dims, traditional, 10000.0f, 1.0f, 0), bruteForceRope(x, dims, traditional, theta, {0}, 1.0f));
    expectNear(rope(x, dims, traditional, 10000.0f, 0.5f, 7), bruteForceRope(x, dims, traditional, theta, {7}, 0.5f));
    expectNear(rope(x, dims, traditional, 10000.0f, 1.0f, fromVector(std::vector<int32_t>{3, 11}, {2})),
               bruteForceRope(x, dims, traditional, theta, {3, 11}, 1.0f));
  }
  // Explicit frequencies are periods: angle = position / freqs_j.
  const std::vector<float> periods{1.0f, 2.0f, 5.0f, 40.0f};
  std::vector<double> inverse;
  for (float p : periods) inverse.push_back(1.0 / p);
  expectNear(rope(x, dims, false, std::nullopt, 1.0f, 2, fromVector(periods, {4})),
             bruteForceRope(x, dims, false, inverse, {2}, 1.0f));
  // Channels past dims pass unchanged; offset 0 leaves position 0 alone.
  const Array rotated = rope(x, dims, false, 10000.0f, 1.0f, 5);
  EXPECT_TRUE(
      arrayEqual(rotated.index({ellipsis, Slice(dims, std::nullopt)}), x.index({ellipsis, Slice(dims, std::nullopt)})));
  EXPECT_TRUE(allClose(rope(x, dims, false, 10000.0f, 1.0f, 0).index({Slice(), Slice(), std::int64_t(0)}),
                       x.index({Slice(), Slice(), std::int64_t(0)})));
  EXPECT_THROW(rope(x, dims, false, std::nullopt, 1.0f, 0), std::invalid_argument);
  EXPECT_EQ(rope(x.astype(Dtype::bfloat16), dims, false, 10000.0f, 1.0f, 0).dtype(), Dtype::bfloat16);
}

}  // namespace
}  // namespace nd::fast
