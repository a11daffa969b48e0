// In-place compression of plain caches, the status of each cache leaf under
// a configuration, and validating and applying a configuration to a list of
// caches.
#include <gtest/gtest.h>

#include <functional>

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cache/RotatingStagedKVCache.h"
#include "ZIZEZUderar/cacheplan/CacheCompression.h"
#include "ZIZEZUderar/cacheplan/CacheFactories.h"
#include "ZIZEZUderar/cacheplan/KVCacheApplication.h"
#include "ZIZEZUderar/cacheplan/KVCacheStatus.h"
#include "array/Ops.h"

namespace zizezuderar {
namespace {

using Error = KVCacheConfigurationError;
using Policy = KVCacheConfiguration::CompatibilityPolicy;
using Strategy = KVCacheConfiguration::Strategy;
using State = KVCacheLayerStatus::State;
using Reason = KVCacheLayerStatus::Reason;

std::shared_ptr<KVCacheSimple> plain(std::int64_t tokens, std::int64_t headDim = 64) {
  auto cache = std::make_shared<KVCacheSimple>();
  if (tokens > 0) cache->update(nd::ones({1, 2, tokens, headDim}), nd::ones({1, 2, tokens, headDim}));
  return cache;
}

std::shared_ptr<RotatingKVCache> window(std::int64_t size, std::int64_t rewind = 0) {
  return std::make_shared<RotatingKVCache>(size, 0, 256, rewind);
}

KVCacheConfiguration affine(std::int64_t start, Policy policy = Policy::requireAtLeastOneLayer) {
  return KVCacheConfiguration{std::nullopt, Strategy::affine(AffineKVCacheConfiguration(4, 64, start)), policy,
                              std::nullopt};
}

Error thrownBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return Error::conflictingLegacyConfiguration();
}

TEST(CacheCompressionTest, PlainCachesConvertOncePastTheStart) {
  KVCacheArray caches{plain(100)};
  maybeQuantizeKVCache(caches, 4, 64, 100, std::nullopt);
  EXPECT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>(caches[0]));
  EXPECT_FALSE(maybeAffineQuantizeKVCache(caches, 4, 64, 100));
  caches = {plain(101)};
  maybeQuantizeKVCache(caches, 4, 64, 100, std::nullopt);
  auto quantized = std::dynamic_pointer_cast<QuantizedKVCache>(caches[0]);
  ASSERT_TRUE(quantized);
  EXPECT_EQ(quantized->bits(), 4);
  EXPECT_EQ(quantized->offset(), 101);
  EXPECT_TRUE(maybeAffineQuantizeKVCache(caches, 4, 64, 100));

  caches = {plain(5)};
  maybeQuantizeKVCache(caches, 4, 64, 0, "affine5");
  EXPECT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>(caches[0]));

  auto rotating = window(16);
  auto mamba = std::make_shared<MambaCache>();
  caches = {plain(500), rotating, mamba};
  EXPECT_TRUE(maybeAffineQuantizeKVCache(caches, 8, 64, 0));
  EXPECT_TRUE(std::dynamic_pointer_cast<QuantizedKVCache>(caches[0]));
  EXPECT_EQ(caches[1], rotating);
  EXPECT_EQ(caches[2], mamba);

  auto list = std::make_shared<CacheList>(KVCacheArray{plain(3), plain(3)});
  caches = {plain(0), plain(0), plain(0), list};
  EXPECT_FALSE(maybeAffineQuantizeKVCache(caches, 4, 64, 0));
  EXPECT_EQ(caches[3], list);
  EXPECT_TRUE(std::dynamic_pointer_cast<QuantizedKVCache>(list->caches()[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<QuantizedKVCache>(list->caches()[1]));

  // Head size 80 admits no group size: the cache stays plain, not pending.
  caches = {plain(4, 80)};
  EXPECT_TRUE(maybeAffineQuantizeKVCache(caches, 4, 64, 0));
  EXPECT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>(caches[0]));

  KVCacheArray empty;
  EXPECT_TRUE(maybeAffineQuantizeKVCache(empty, 4, 64, 0));
  EXPECT_TRUE(maybeTurboQuantizeKVCache(empty, 4, 4, 0));
  EXPECT_TRUE(maybeVarianceNormalizeKVCache(empty, 4, 2, 128, 8, 0));
}

TEST(CacheCompressionTest, TurboQuantKeepsTheBoundaryLayersEightBitAffine) {
  KVCacheArray caches;
  for (int i = 0; i < 6; ++i) caches.push_back(plain(8));
  EXPECT_TRUE(maybeTurboQuantizeKVCache(caches, 3, 3, 0));
  for (std::size_t i : {0u, 1u, 4u, 5u}) {
    auto quantized = std::dynamic_pointer_cast<QuantizedKVCache>(caches[i]);
    ASSERT_TRUE(quantized) << i;
    EXPECT_EQ(quantized->bits(), 8);
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>(caches[2]));
}

TEST(KVCacheApplicationTest, TurboQuantConvertsOnlyTheProtectedBoundaryHere) {
  KVCacheConfiguration turbo;
  turbo.strategy = Strategy::turboQuant(TurboQuantKVCacheConfiguration(
      TurboQuantKVCacheConfiguration::KeyPrecision::threeBit(), TurboQuantKVCacheConfiguration::ValuePrecision::threeBit(), 0));
  KVCacheArray caches;
  for (int i = 0; i < 6; ++i) caches.push_back(plain(8));
  turbo.compatibility = Policy::requireAllLayers;
  EXPECT_EQ(thrownBy([&] { validateKVCacheCompatibility(caches, turbo); }), Error::incompatibleLayers("turbo-quant", 2));
  turbo.compatibility = Policy::allowPartial;
  const auto application = applyKVCacheConfigurationValidated(caches, turbo);
  EXPECT_EQ(application.result.convertedLayerCount, 4);
  const auto layers = kvCacheLayerStatuses(caches, turbo);
  EXPECT_EQ(layers[0].state, State::active);
  EXPECT_EQ(layers[0].reason, Reason::boundaryProtection);
  EXPECT_EQ(layers[0].resolvedStrategy, KVCacheStrategyIdentifier::affine());
  EXPECT_EQ(layers[2].state, State::skipped);
  EXPECT_EQ(layers[2].reason, Reason::unsupportedShape);
  EXPECT_EQ(KVCacheLayerCounts::compressed(layers), 4);
}

TEST(KVCacheStatusTest, LeafStatusesUnderAConfiguration) {
  const KVCacheArray caches{plain(2), window(4096), std::make_shared<MambaCache>()};
  const auto statuses = kvCacheLayerStatuses(caches, std::nullopt);
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[0].state, State::active);
  EXPECT_EQ(statuses[0].resolvedStrategy, KVCacheStrategyIdentifier::fullPrecision());
  EXPECT_FALSE(statuses[0].reason);
  EXPECT_EQ(statuses[0].capacitySource, KVCacheLayerStatus::CapacitySource::unbounded);
  EXPECT_EQ(statuses[0].memoryBytes, 2 * 2 * 256 * 64 * 4);
  EXPECT_EQ(statuses[1].capacitySource, KVCacheLayerStatus::CapacitySource::modelDefined);
  EXPECT_EQ(statuses[2].state, State::notApplicable);
  EXPECT_EQ(statuses[2].reason, Reason::nonAttentionState);
  EXPECT_FALSE(statuses[2].capacitySource);
  EXPECT_FALSE(statuses[2].resolvedStrategy);

  const KVCacheStatus status(caches, KVCachePlan::disabled(), KVCacheStatus::Phase::planned, std::nullopt);
  EXPECT_TRUE(status.isHybrid());
  EXPECT_EQ(status.attentionMaxSizes(), (std::vector<std::optional<std::int64_t>>{std::nullopt, 4096, std::nullopt}));
  EXPECT_EQ(status.capacityDisposition(), KVCacheStatus::CapacityDisposition::notRequested);
  EXPECT_FALSE(status.requestSource());
  EXPECT_EQ(status.compressedLayerCount(), 0);
  const KVCacheArray list{std::make_shared<CacheList>(KVCacheArray{plain(0), std::make_shared<MambaCache>()})};
  EXPECT_TRUE(KVCacheStatus(list, KVCachePlan::disabled(), KVCacheStatus::Phase::realized, 3).isHybrid());
  EXPECT_FALSE(KVCacheStatus(KVCacheArray{plain(0)}, std::nullopt, KVCacheStatus::Phase::planned, {}).isHybrid());

  KVCacheArray compressing{plain(256), window(64)};
  auto layers = kvCacheLayerStatuses(compressing, affine(256));
  EXPECT_EQ(layers[0].state, State::pending);
  EXPECT_EQ(layers[0].reason, Reason::awaitingCompressionStart);
  EXPECT_EQ(layers[1].state, State::skipped);
  EXPECT_EQ(layers[1].reason, Reason::slidingWindow);
  compressing[0] = plain(300);
  maybeAffineQuantizeKVCache(compressing, 4, 64, 256);
  layers = kvCacheLayerStatuses(compressing, affine(256));
  EXPECT_EQ(layers[0].state, State::active);
  EXPECT_EQ(layers[0].resolvedStrategy, KVCacheStrategyIdentifier::affine());
  EXPECT_EQ(KVCacheLayerCounts::compressed(layers), 1);
  EXPECT_EQ(kvCacheLayerStatuses(compressing, std::nullopt)[0].reason, Reason::differentStrategy);

  const KVCacheArray staged{std::make_shared<RotatingStagedKVCache>(window(8))};
  const auto other = kvCacheLayerStatuses(staged, std::nullopt)[0];
  EXPECT_EQ(other.state, State::skipped);
  EXPECT_EQ(other.reason, Reason::unsupportedShape);
  EXPECT_FALSE(other.resolvedStrategy);

  EXPECT_EQ(leafSupports(KVCacheLeaf{{0}, plain(0)}, affine(0), {}), true);
  EXPECT_FALSE(leafSupports(KVCacheLeaf{{0}, std::make_shared<MambaCache>()}, affine(0), {}));
}

TEST(KVCacheStatusTest, CapacityDisposition) {
  using Disposition = KVCacheStatus::CapacityDisposition;
  GenerateParameters typed;
  typed.kvCache = KVCacheConfiguration{KVCacheConfiguration::Capacity(1024, 4), Strategy::fullPrecision(),
                                       Policy::requireAtLeastOneLayer, std::nullopt};
  const auto plan = typed.kvCachePlan();
  const KVCacheArray native{window(512), window(512)};
  EXPECT_EQ(KVCacheStatus(native, plan, KVCacheStatus::Phase::planned, {}).capacityDisposition(),
            Disposition::unsupported);
  GenerateParameters loose;
  loose.maxKVSize = 512;
  const KVCacheStatus looseStatus(native, loose.kvCachePlan(), KVCacheStatus::Phase::planned, {});
  EXPECT_EQ(looseStatus.capacityDisposition(), Disposition::fullyApplied);
  EXPECT_EQ(looseStatus.capacityAppliedLayerCount(), 2);

  KVCacheArray built = makeAttentionKVCaches(2, &typed);
  EXPECT_EQ(KVCacheStatus(built, plan, KVCacheStatus::Phase::planned, {}).capacityDisposition(),
            Disposition::fullyApplied);
  built.push_back(makeRotatingCache(KVCacheConfiguration::Capacity(1024, 0)));
  const KVCacheStatus partial(built, plan, KVCacheStatus::Phase::planned, {});
  EXPECT_EQ(partial.capacityDisposition(), Disposition::partiallyApplied);
  EXPECT_EQ(partial.capacityUnappliedLayerCount(), 1);
  EXPECT_EQ(KVCacheStatus(KVCacheArray{plain(0)}, plan, KVCacheStatus::Phase::planned, {}).capacityDisposition(),
            Disposition::ignored);
  EXPECT_EQ(KVCacheStatus(KVCacheArray{}, plan, KVCacheStatus::Phase::planned, {}).capacityDisposition(),
            Disposition::unsupported);
}

TEST(KVCacheApplicationTest, ValidationRefusals) {
  const KVCacheConfiguration fullPrecision;
  EXPECT_NO_THROW(validateKVCacheCompatibility({}, fullPrecision));
  EXPECT_EQ(thrownBy([] { validateKVCacheCompatibility({}, affine(0)); }), Error::noCompatibleLayers("affine"));
  EXPECT_NO_THROW(validateKVCacheCompatibility({}, affine(0, Policy::allowPartial)));
  const KVCacheArray mambas{std::make_shared<MambaCache>(), std::make_shared<MambaCache>()};
  EXPECT_EQ(thrownBy([&] { validateKVCacheCompatibility(mambas, affine(0, Policy::requireAllLayers)); }),
            Error::noCompatibleLayers("affine"));

  KVCacheConfiguration capacity;
  capacity.capacity = KVCacheConfiguration::Capacity(64, 4);
  const KVCacheArray mixed{plain(2), makeRotatingCache(KVCacheConfiguration::Capacity(64, 4)), window(32),
                           makeRotatingCache(KVCacheConfiguration::Capacity(64, 0)),
                           plain(70)->toQuantized(64, 4), std::make_shared<MambaCache>()};
  EXPECT_EQ(thrownBy([&] { validateKVCacheCompatibility(mixed, capacity); }), Error::incompatibleCapacity(64, 3));

  KVCacheConfiguration rewind;
  rewind.rewind = KVCacheConfiguration::Rewind(8);
  const KVCacheArray reserves{window(16, 8), window(16, 4), window(16, 0), plain(1)};
  EXPECT_EQ(thrownBy([&] { validateKVCacheCompatibility(reserves, rewind); }),
            Error::incompatibleRewindCapacity(8, 2));

  KVCacheConfiguration partialFull;
  partialFull.compatibility = Policy::allowPartial;
  const KVCacheArray quantized{plain(70)->toQuantized(64, 4), plain(1)};
  EXPECT_EQ(thrownBy([&] { validateKVCacheCompatibility(quantized, partialFull); }),
            Error::incompatibleLayers("full-precision", 1));

  EXPECT_EQ(thrownBy([] {
              KVCacheConfiguration c;
              c.strategy = Strategy::varianceNormalized(VarianceNormalizedKVCacheConfiguration::balanced());
              validateKVCacheCompatibility(KVCacheArray{std::make_shared<KVCacheSimple>()}, c);
            }),
            Error::noCompatibleLayers("variance-normalized"));
}

TEST(KVCacheApplicationTest, SlidingWindowAndGlobalLayers) {
  const auto make = [] {
    KVCacheArray caches;
    for (int i = 0; i < 4; ++i) caches.push_back(window(32));
    caches.push_back(plain(10));
    caches.push_back(plain(10));
    return caches;
  };
  KVCacheArray caches = make();
  EXPECT_NO_THROW(validateKVCacheCompatibility(caches, affine(5)));
  EXPECT_EQ(thrownBy([&] { validateKVCacheCompatibility(caches, affine(5, Policy::requireAllLayers)); }),
            Error::incompatibleLayers("affine", 4));
  const auto application = applyKVCacheConfigurationValidated(caches, affine(5, Policy::allowPartial));
  EXPECT_TRUE(application.isTerminal);
  EXPECT_EQ(application.result.convertedLayerCount, 2);
  EXPECT_EQ(application.result.alreadyCompatibleLayerCount, 0);
  ASSERT_EQ(application.result.skipped.size(), 4u);
  for (const auto& layer : application.result.skipped) EXPECT_EQ(layer.reason, Reason::slidingWindow);
  EXPECT_TRUE(std::dynamic_pointer_cast<QuantizedKVCache>(caches[5]));

  // A second application finds the quantised layers already compatible.
  EXPECT_EQ(applyKVCacheConfiguration(caches, affine(5, Policy::allowPartial)).alreadyCompatibleLayerCount, 2);
}

TEST(KVCacheApplicationTest, PendingLayersAndFastApplication) {
  KVCacheArray caches{plain(100), plain(100)};
  auto application = applyKVCacheConfigurationValidated(caches, affine(100));
  EXPECT_FALSE(application.isTerminal);
  EXPECT_EQ(application.result.pendingLayerCount, 2);
  EXPECT_EQ(application.result.convertedLayerCount, 0);
  caches = {plain(101), plain(101)};
  application = applyKVCacheConfigurationValidated(caches, affine(100));
  EXPECT_TRUE(application.isTerminal);
  EXPECT_EQ(application.result.convertedLayerCount, 2);

  KVCacheArray empty;
  const auto nothing = applyKVCacheConfigurationValidated(empty, KVCacheConfiguration{});
  EXPECT_TRUE(nothing.isTerminal);
  EXPECT_EQ(nothing.result, KVCacheApplicationResult{});

  KVCacheConfiguration unmet = affine(0);
  unmet.capacity = KVCacheConfiguration::Capacity(8, 0);
  caches = {plain(3)};
  EXPECT_TRUE(applyKVCacheConfigurationFast(caches, unmet));
  EXPECT_TRUE(std::dynamic_pointer_cast<QuantizedKVCache>(caches[0]));
  caches = {plain(3)};
  EXPECT_THROW(applyKVCacheConfiguration(caches, unmet), Error);
  EXPECT_TRUE(std::dynamic_pointer_cast<KVCacheSimple>(caches[0]));
}

}  // namespace
}  // namespace zizezuderar
