// KV-cache configuration values, their checked constructors and every
// error text, and the resolution of generation parameters into a plan.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "ZIZEZUderar/cacheplan/CompressedCacheSchemes.h"
#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/cacheplan/KVCacheConfiguration.h"

namespace zizezuderar {
namespace {

using Error = KVCacheConfigurationError;
using Capacity = KVCacheConfiguration::Capacity;
using Rewind = KVCacheConfiguration::Rewind;
using Strategy = KVCacheConfiguration::Strategy;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

Error thrownBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no KVCacheConfigurationError thrown";
  return Error::conflictingLegacyConfiguration();
}

TEST(KVCacheConfigurationErrorTest, EveryCaseDescribesItself) {
  const std::vector<std::pair<Error, std::string>> cases{
      {Error::invalidCapacity(0), "KV-cache capacity must be positive; received 0."},
      {Error::invalidRewindCapacity(-2),
       "Rewind capacity must be positive and fit alongside the attention window; received -2."},
      {Error::incompatibleRewindCapacity(8, 2), "Rewind capacity 8 is not realized by 2 rotating layer(s)."},
      {Error::invalidSlidingWindow(-5), "Model sliding-window size must be positive; received -5."},
      {Error::invalidPreservedPrefix(-1, 5), "Preserved prefix -1 must be non-negative and smaller than capacity 5."},
      {Error::invalidAffineBits(7), "Affine KV-cache bit width must be one of 2, 3, 4, 5, 6, or 8; received 7."},
      {Error::invalidGroupSize(0), "KV-cache group size must be positive; received 0."},
      {Error::invalidTileSize(256), "Variance-normalized KV-cache tile size must be 32, 64, or 128; received 256."},
      {Error::invalidSinkhornIterations(0), "Variance-normalized Sinkhorn iterations must be positive; received 0."},
      {Error::invalidCompressionStart(-1), "KV-cache compression start must be non-negative; received -1."},
      {Error::unsupportedLegacyScheme("Affine4"), "Unsupported legacy KV-cache scheme: Affine4."},
      {Error::incompatibleCapacity(1024, 3), "KV-cache capacity 1024 is not realized by 3 attention layer(s)."},
      {Error::noCompatibleLayers("affine"), "KV-cache strategy affine is not supported by any attention layer."},
      {Error::incompatibleLayers("turbo-quant", 3), "KV-cache strategy turbo-quant is unsupported by 3 attention layer(s)."},
      {Error::conflictingLegacyConfiguration(),
       "Set either GenerateParameters.kvCache or the legacy KV-cache fields, not both."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.errorDescription(), text);
  EXPECT_EQ(Error::invalidCapacity(0), Error::invalidCapacity(0));
  EXPECT_FALSE(Error::invalidCapacity(0) == Error::invalidGroupSize(0));
  EXPECT_FALSE(Error::incompatibleLayers("affine", 3) == Error::incompatibleLayers("affine", 4));
}

TEST(KVCacheConfigurationTest, CheckedConstructorsReportTheFirstBrokenRule) {
  const std::vector<std::pair<std::function<void()>, Error>> cases{
      {[] { Capacity(4, 4); }, Error::invalidPreservedPrefix(4, 4)},
      {[] { Capacity(5, -1); }, Error::invalidPreservedPrefix(-1, 5)},
      {[] { Capacity(0, -3); }, Error::invalidCapacity(0)},
      {[] { Rewind(0); }, Error::invalidRewindCapacity(0)},
      {[] { Rewind(16).validate(kMax - 15); }, Error::invalidRewindCapacity(16)},
      {[] { AffineKVCacheConfiguration(7, 0, -1); }, Error::invalidAffineBits(7)},
      {[] { AffineKVCacheConfiguration(4, 0, -1); }, Error::invalidGroupSize(0)},
      {[] { AffineKVCacheConfiguration(4, 64, -1); }, Error::invalidCompressionStart(-1)},
      {[] {
         TurboQuantKVCacheConfiguration(TurboQuantKVCacheConfiguration::KeyPrecision::fp16(),
                                        TurboQuantKVCacheConfiguration::ValuePrecision::twoBit(), -3);
       },
       Error::invalidCompressionStart(-3)},
      {[] { VarianceNormalizedKVCacheConfiguration(1, 2, 128, 8, 0); }, Error::invalidAffineBits(1)},
      {[] { VarianceNormalizedKVCacheConfiguration(4, 1, 128, 8, 0); }, Error::invalidAffineBits(1)},
      {[] { VarianceNormalizedKVCacheConfiguration(4, 2, 256, 0, -1); }, Error::invalidTileSize(256)},
      {[] { VarianceNormalizedKVCacheConfiguration(4, 2, 64, 0, -1); }, Error::invalidSinkhornIterations(0)},
      {[] { VarianceNormalizedKVCacheConfiguration(4, 2, 64, 1, -1); }, Error::invalidCompressionStart(-1)},
  };
  for (const auto& [action, expected] : cases) EXPECT_EQ(thrownBy(action), expected) << expected.what();

  EXPECT_NO_THROW(Capacity(1, 0));
  EXPECT_NO_THROW(Rewind(16).validate(kMax - 16));
  EXPECT_EQ(Capacity::unchecked(512).preservedPrefixTokens, 4);
  EXPECT_EQ(Capacity::unchecked(0, 9).maxTokens, 0);
}

TEST(KVCacheConfigurationTest, StrategiesPresetsAndLegacyWidths) {
  EXPECT_EQ(Strategy::fullPrecision().identifier().rawValue, "full-precision");
  EXPECT_EQ(Strategy::fullPrecision().compressionStart(), 0);
  EXPECT_EQ(Strategy::affine(AffineKVCacheConfiguration::fourBit()).identifier().description(), "affine");
  EXPECT_EQ(Strategy::turboQuant(TurboQuantKVCacheConfiguration::balanced()).identifier().rawValue, "turbo-quant");
  const auto varn = VarianceNormalizedKVCacheConfiguration(4, 2, 64, 3, 77);
  EXPECT_EQ(Strategy::varianceNormalized(varn).identifier().rawValue, "variance-normalized");
  EXPECT_EQ(Strategy::varianceNormalized(varn).compressionStart(), 77);

  EXPECT_EQ(AffineKVCacheConfiguration::eightBit(), AffineKVCacheConfiguration::unchecked(8, 64, 0));
  EXPECT_EQ(TurboQuantKVCacheConfiguration::qualityFirst().keyPrecision.bitWidth, 0);
  EXPECT_EQ(TurboQuantKVCacheConfiguration::memoryFirst().valuePrecision.bitWidth, 2);
  EXPECT_EQ(VarianceNormalizedKVCacheConfiguration::balanced().valueBits, 4);

  using Key = TurboQuantKVCacheConfiguration::KeyPrecision;
  using Value = TurboQuantKVCacheConfiguration::ValuePrecision;
  EXPECT_EQ(Key::fromLegacyBitWidth(8), Key::affineEightBit());
  EXPECT_EQ(Key::fromLegacyBitWidth(0), Key::fp16());
  for (std::int64_t width : {-1, 1, 5, 6, 7, 9}) EXPECT_FALSE(Key::fromLegacyBitWidth(width)) << width;
  for (std::int64_t width : {0, 1, 5, 8}) EXPECT_FALSE(Value::fromLegacyBitWidth(width)) << width;
  EXPECT_EQ(Value::fromLegacyBitWidth(3), Value::threeBit());

  KVCacheConfiguration a;
  KVCacheConfiguration b;
  EXPECT_EQ(a, b);
  b.compatibility = KVCacheConfiguration::CompatibilityPolicy::allowPartial;
  EXPECT_NE(a, b);
}

TEST(CompressedCacheSchemesTest, NamesReadExactly) {
  EXPECT_EQ(resolveAffineScheme("affine4"), (AffineScheme{4, 64}));
  EXPECT_EQ(resolveAffineScheme("affine8"), (AffineScheme{8, 64}));
  for (const char* other : {"affine6", "AFFINE4", ""}) EXPECT_FALSE(resolveAffineScheme(other)) << other;
  EXPECT_FALSE(resolveAffineScheme(std::nullopt));
  EXPECT_EQ(resolveTurboScheme("turbo8v3"), (TurboScheme{8, 3}));
  EXPECT_EQ(resolveTurboScheme("turbo4"), (TurboScheme{4, 4}));
  EXPECT_FALSE(resolveTurboScheme("turbo5"));
  EXPECT_EQ(resolveVarianceNormalizedScheme("varn"), (VarianceNormalizedScheme{4, 2, 128, 8}));
  EXPECT_EQ(resolveVarianceNormalizedScheme("varn4v4t32"), (VarianceNormalizedScheme{4, 4, 32, 8}));
  EXPECT_FALSE(resolveVarianceNormalizedScheme("varn3"));
}

TEST(KVCacheRequestResolutionTest, LooseFieldsResolveToAConfiguration) {
  for (const auto& [size, prefix] : std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {3, 2}, {4096, 4}}) {
    GenerateParameters parameters;
    parameters.maxKVSize = size;
    const auto configuration = parameters.resolvedKVCacheConfiguration();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->capacity, Capacity(size, prefix));
    EXPECT_EQ(configuration->compatibility, KVCacheConfiguration::CompatibilityPolicy::allowPartial);
    EXPECT_FALSE(configuration->rewind);
  }
  GenerateParameters nothing;
  EXPECT_FALSE(nothing.resolvedKVCacheConfiguration());
  EXPECT_EQ(nothing.kvCachePlan(), KVCachePlan::disabled());

  GenerateParameters bits;
  bits.kvBits = 4;
  bits.kvGroupSize = 32;
  bits.quantizedKVStart = 10;
  const auto plan = bits.kvCachePlan();
  EXPECT_EQ(plan.requestSource(), KVCacheRequestSource::legacy);
  EXPECT_FALSE(plan.configuration()->capacity);
  EXPECT_EQ(plan.configuration()->strategy, Strategy::affine(AffineKVCacheConfiguration(4, 32, 10)));

  GenerateParameters scheme;
  scheme.kvScheme = "affine4";
  scheme.kvGroupSize = 32;
  EXPECT_EQ(scheme.resolvedKVCacheConfiguration()->strategy, Strategy::affine(AffineKVCacheConfiguration(4, 64, 0)));
  scheme.kvScheme = "turbo0v2";
  EXPECT_EQ(scheme.resolvedKVCacheConfiguration()->strategy.identifier().rawValue, "turbo-quant");
  scheme.kvScheme = "varn4v2t32";
  EXPECT_EQ(scheme.resolvedKVCacheConfiguration()->strategy,
            Strategy::varianceNormalized(VarianceNormalizedKVCacheConfiguration(4, 2, 32, 8, 0)));
}

TEST(KVCacheRequestResolutionTest, ResolutionErrors) {
  const auto with = [](const std::function<void(GenerateParameters&)>& set) {
    GenerateParameters parameters;
    set(parameters);
    return thrownBy([&] { parameters.kvCachePlan(); });
  };
  EXPECT_EQ(with([](auto& p) { p.maxKVSize = 0; }), Error::invalidCapacity(0));
  EXPECT_EQ(with([](auto& p) { p.kvScheme = "nope"; }), Error::unsupportedLegacyScheme("nope"));
  EXPECT_EQ(with([](auto& p) { p.kvBits = 7; }), Error::invalidAffineBits(7));
  EXPECT_EQ(with([](auto& p) {
              p.kvScheme = "turbo3";
              p.quantizedKVStart = -1;
            }),
            Error::invalidCompressionStart(-1));
  EXPECT_EQ(with([](auto& p) {
              p.kvCache = KVCacheConfiguration{};
              p.kvGroupSize = 32;
            }),
            Error::conflictingLegacyConfiguration());
  GenerateParameters overflow;
  overflow.kvCache = KVCacheConfiguration{Capacity(kMax, 0), Strategy::fullPrecision(),
                                          KVCacheConfiguration::CompatibilityPolicy::allowPartial, Rewind(8)};
  EXPECT_EQ(thrownBy([&] { overflow.effectiveKVCacheCapacity(); }), Error::invalidRewindCapacity(8));
}

TEST(KVCacheRequestResolutionTest, PlansRecordTheirSource) {
  GenerateParameters typed;
  typed.kvCache = KVCacheConfiguration{};
  EXPECT_EQ(typed.kvCachePlan().requestSource(), KVCacheRequestSource::typed);
  EXPECT_EQ(KVCachePlan(KVCacheConfiguration{}, std::nullopt).requestSource(), KVCacheRequestSource::typed);
  EXPECT_EQ(KVCachePlan(std::nullopt, KVCacheRequestSource::legacy), KVCachePlan::disabled());
  EXPECT_FALSE(GenerateParameters{}.effectiveKVCacheCapacity());
}

}  // namespace
}  // namespace zizezuderar
