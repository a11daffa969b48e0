// Attention over a cache: step-by-step decoding equals attention over the
// whole sequence for every cache kind, the quantised routes agree with
// attention over dequantised keys and values, and the explicit products
// handle grouped-query heads and masks.
#include <gtest/gtest.h>

#include "ZIZEZUderar/attention/AttentionWithCache.h"
#include "ZIZEZUderar/attention/QuantizedAttention.h"
#include "ZIZEZUderar/cache/AttentionCacheInterfaces.h"
#include "ZIZEZUderar/cache/AttentionMask.h"
#include "ZIZEZUderar/cache/ChunkedKVCache.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/testing/AttentionSequences.h"
#include "array/Fast.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using testing::attendThroughCache;
using testing::fullAttention;
using testing::makeSequence;
using testing::maxDifference;

constexpr double kFloatTolerance = 1e-4;

TEST(AttentionOverCache, NoCacheIsPlainAttention) {
  const auto sequence = makeSequence(5);
  const nd::Array out = attentionWithCacheUpdate(sequence.queries, sequence.keys, sequence.values, nullptr,
                                                 sequence.scale, nd::fast::MaskMode::causal());
  EXPECT_LT(maxDifference(out, fullAttention(sequence)), kFloatTolerance);
}

TEST(AttentionOverCache, StepByStepEqualsFullSequence) {
  const auto sequence = makeSequence(20);
  const nd::Array reference = fullAttention(sequence);
  struct Case {
    const char* name;
    std::shared_ptr<KVCache> cache;
    std::vector<std::int64_t> blocks;
  };
  for (const Case& c : std::vector<Case>{{"simple, single tokens", std::make_shared<KVCacheSimple>(), {}},
                                         {"simple, prompt then tokens", std::make_shared<KVCacheSimple>(), {7}},
                                         {"chunked, single tokens", std::make_shared<ChunkedKVCache>(std::nullopt), {}},
                                         {"chunked, two blocks", std::make_shared<ChunkedKVCache>(64), {5, 6}}}) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(maxDifference(attendThroughCache(*c.cache, sequence, c.blocks), reference), kFloatTolerance);
    EXPECT_EQ(c.cache->offset(), 20);
  }
}

// Attention over the cache's own dequantised keys and values: what the
// quantised routes must reproduce, up to float rounding.
TEST(AttentionOverCache, QuantizedCacheMatchesDequantizedAttention) {
  const auto sequence = makeSequence(12);
  QuantizedKVCache cache(64, 8, nd::QuantizationMode::affine);
  const nd::Array stepwise = attendThroughCache(cache, sequence, {4});
  const KeyValues dequantized = *cache.currentKeyValues();
  const nd::Array reference = fullAttention({sequence.queries, dequantized.keys, dequantized.values, sequence.scale});
  EXPECT_LT(maxDifference(stepwise, reference), 1e-4);
  // And the full-precision result within the quantisation error.
  EXPECT_LT(maxDifference(stepwise, fullAttention(sequence)), 0.05);

  QuantizedKVCache fourBit(64, 4, nd::QuantizationMode::affine);
  const nd::Array fourBitStepwise = attendThroughCache(fourBit, sequence);
  const KeyValues fourBitHeld = *fourBit.currentKeyValues();
  EXPECT_LT(maxDifference(fourBitStepwise,
                          fullAttention({sequence.queries, fourBitHeld.keys, fourBitHeld.values, sequence.scale})),
            1e-4);
}

TEST(AttentionOverCache, QuantizedRoutes) {
  const auto longBlock = makeSequence(64, 128);
  const auto shortBlock = makeSequence(63, 128);
  EXPECT_TRUE(usesDequantizedPrefillAttention(longBlock.queries, 128));
  EXPECT_FALSE(usesDequantizedPrefillAttention(shortBlock.queries, 128));
  EXPECT_FALSE(usesDequantizedPrefillAttention(makeSequence(64, 256).queries, 256));
  EXPECT_FALSE(usesDequantizedPrefillAttention(makeSequence(64, 112).queries, 112));
  EXPECT_FALSE(usesDequantizedPrefillAttention(longBlock.queries, 64));

  // Both routes give the same attention over the same quantised data.
  const nd::QuantizedArrays keys = nd::quantize(longBlock.keys, 64, 8);
  const nd::QuantizedArrays values = nd::quantize(longBlock.values, 64, 8);
  const auto mask = nd::fast::MaskMode::causal();
  const nd::Array dequantizedRoute = quantizedCacheAttention(longBlock.queries, keys, values, longBlock.scale, mask, 64,
                                                             8, nd::QuantizationMode::affine);
  const nd::Array quantizedRoute = quantizedScaledDotProductAttention(longBlock.queries, keys, values, longBlock.scale,
                                                                      mask, 64, 8, nd::QuantizationMode::affine);
  EXPECT_LT(maxDifference(dequantizedRoute, quantizedRoute), 1e-4);
}

TEST(AttentionOverCache, QuantizedAttentionMasksAndGroups) {
  // Hq = 8, Hkv = 2 with a boolean per-batch mask and an additive one.
  const auto sequence = makeSequence(6, 64, 8, 2);
  const nd::QuantizedArrays keys = nd::quantize(sequence.keys, 64, 8);
  const nd::QuantizedArrays values = nd::quantize(sequence.values, 64, 8);
  const nd::Array dequantizedKeys = nd::dequantize(keys.wq, keys.scales, keys.biases, 64, 8);
  const nd::Array dequantizedValues = nd::dequantize(values.wq, values.scales, values.biases, 64, 8);
  const nd::Array boolMask = createCausalMask(6, 0, 3, std::nullopt).reshape({1, 1, 6, 6});
  const nd::Array additive = nd::where(boolMask, nd::zeros({1}), nd::full({1}, -1e9));
  for (const nd::fast::MaskMode& mask :
       {nd::fast::MaskMode::array(boolMask), nd::fast::MaskMode::array(additive), nd::fast::MaskMode::causal(),
        nd::fast::MaskMode::none(), nd::fast::MaskMode::arrays({})}) {
    const nd::Array out = quantizedScaledDotProductAttention(sequence.queries, keys, values, sequence.scale, mask, 64,
                                                             8, nd::QuantizationMode::affine);
    EXPECT_EQ(out.shape(), (nd::Shape{1, 8, 6, 64}));
    const nd::Array reference =
        nd::fast::scaledDotProductAttention(sequence.queries, dequantizedKeys, dequantizedValues, sequence.scale, mask);
    EXPECT_LT(maxDifference(out, reference), 1e-4);
  }
}

TEST(AttentionOverCache, SharedStateAttendsLikeTheEntryPoint) {
  const auto sequence = makeSequence(9);
  for (const bool quantized : {false, true}) {
    SCOPED_TRACE(quantized ? "quantized" : "simple");
    std::shared_ptr<KVCache> cache =
        quantized ? std::shared_ptr<KVCache>(std::make_shared<QuantizedKVCache>(64, 8, nd::QuantizationMode::affine))
                  : std::make_shared<KVCacheSimple>();
    const AttentionKVState state = AttentionKVState::update(sequence.keys, sequence.values, cache);
    EXPECT_EQ(state.sequenceLength(), 9);
    EXPECT_EQ(std::holds_alternative<AttentionKVState::Quantized>(state.value()), quantized);
    EXPECT_LT(maxDifference(state.attend(sequence.queries, sequence.scale, nd::fast::MaskMode::causal()),
                            fullAttention(sequence)),
              quantized ? 0.05 : kFloatTolerance);
    EXPECT_EQ(usesPlainAttentionCacheRoute(*cache), !quantized);
  }
  const AttentionKVState uncached = AttentionKVState::update(sequence.keys, sequence.values, nullptr);
  EXPECT_EQ(uncached.sequenceLength(), 9);
}

// A compressing cache stand-in: it keeps keys and values plainly, records
// which route fed it, and turns "compressed" at its first shared-attention
// update.
class RecordingCompressedCache final : public KVCacheSimple, public DeferredCompressionKVCache {
 public:
  std::string typeName() const override { return "RecordingCompressedCache"; }
  bool isCompressed() const override { return compressed; }
  void updateForAttention(const nd::Array& keys, const nd::Array& values) override {
    compressed = true;
    routes.push_back("shared");
    held = KVCacheSimple::update(keys, values);
  }
  nd::Array attend(const nd::Array& queries, float scale, const nd::fast::MaskMode& mask) override {
    return nd::fast::scaledDotProductAttention(queries, held->keys, held->values, scale, mask);
  }
  KeyValues update(const nd::Array& keys, const nd::Array& values) override {
    routes.push_back("raw");
    return KVCacheSimple::update(keys, values);
  }

  bool compressed = false;
  std::vector<std::string> routes;
  std::optional<KeyValues> held;
};

TEST(AttentionOverCache, DeferredCompressionRoutes) {
  const auto sequence = makeSequence(12);
  RecordingCompressedCache cache;
  // A prompt block goes in raw; the first single token compresses; a later
  // block takes the compressed route too.
  const nd::Array out = attendThroughCache(cache, sequence, {6, 1, 5});
  EXPECT_EQ(cache.routes, (std::vector<std::string>{"raw", "shared", "shared"}));
  EXPECT_LT(maxDifference(out, fullAttention(sequence)), kFloatTolerance);
  EXPECT_FALSE(usesPlainAttentionCacheRoute(cache));

  RecordingCompressedCache fresh;
  attendThroughCache(fresh, sequence.positions(0, 1));
  EXPECT_EQ(fresh.routes, (std::vector<std::string>{"shared"}));

  // The split form always yields a native state over such a cache.
  auto shared = std::make_shared<RecordingCompressedCache>();
  const AttentionKVState state = AttentionKVState::update(sequence.keys, sequence.values, shared);
  EXPECT_TRUE(std::holds_alternative<AttentionKVState::Native>(state.value()));
  EXPECT_EQ(state.sequenceLength(), 12);
  EXPECT_LT(maxDifference(state.attend(sequence.queries, sequence.scale, nd::fast::MaskMode::causal()),
                          fullAttention(sequence)),
            kFloatTolerance);
}

TEST(AttentionProducts, GroupedScoresValuesAndMasks) {
  const auto sequence = makeSequence(5, 64, 8, 2);
  const nd::Array scores = attentionScores(sequence.queries, sequence.keys, sequence.scale);
  EXPECT_EQ(scores.shape(), (nd::Shape{1, 8, 5, 5}));
  // Query heads 0 … 3 use key head 0.
  const nd::Array head3 = nd::matmul(nd::sliceAxis(sequence.queries, 1, 3, 4) * static_cast<double>(sequence.scale),
                                     nd::sliceAxis(sequence.keys, 1, 0, 1).transpose({0, 1, 3, 2}));
  EXPECT_LT(maxDifference(nd::sliceAxis(scores, 1, 3, 4), head3), 1e-5);

  const nd::Array weights = nd::softmax(applyAttentionMask(scores, nd::fast::MaskMode::causal()), -1);
  const nd::Array out = attentionValues(weights, sequence.values, 8);
  EXPECT_EQ(out.shape(), (nd::Shape{1, 8, 5, 64}));
  EXPECT_LT(maxDifference(out, fullAttention(sequence)), kFloatTolerance);

  const nd::Array plainScores = nd::zeros({1, 1, 3, 5});
  EXPECT_TRUE(nd::arrayEqual(applyAttentionMask(plainScores, nd::fast::MaskMode::arrays({})), plainScores));
  EXPECT_TRUE(nd::arrayEqual(applyAttentionMask(plainScores, nd::fast::MaskMode::none()), plainScores));
  const std::vector<float> causal = applyAttentionMask(plainScores, nd::fast::MaskMode::causal()).toVector<float>();
  EXPECT_EQ(causal[2], 0.0f);    // query 0 sees key 2
  EXPECT_LT(causal[3], -1e30f);  // but not key 3
  EXPECT_EQ(causal[14], 0.0f);   // query 2 sees key 4
}

}  // namespace
}  // namespace zizezuderar
