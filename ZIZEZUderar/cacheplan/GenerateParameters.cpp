#include "ZIZEZUderar/cacheplan/GenerateParameters.h"

#include <algorithm>
#include <limits>

#include "ZIZEZUderar/cacheplan/CompressedCacheSchemes.h"

namespace zizezuderar {
namespace {

using Error = KVCacheConfigurationError;
using Strategy = KVCacheConfiguration::Strategy;

// The loose capacity: up to 4 prefix tokens are always kept.
KVCacheConfiguration::Capacity looseCapacity(std::int64_t maxKVSize) {
  if (maxKVSize <= 0) throw Error::invalidCapacity(maxKVSize);
  return KVCacheConfiguration::Capacity(maxKVSize, std::min<std::int64_t>(4, maxKVSize - 1));
}

Strategy strategyForScheme(const std::string& scheme, std::int64_t quantizedKVStart) {
  if (const auto affine = resolveAffineScheme(scheme)) {
    return Strategy::affine(AffineKVCacheConfiguration(affine->bits, affine->groupSize, quantizedKVStart));
  }
  if (const auto turbo = resolveTurboScheme(scheme)) {
    const auto key = TurboQuantKVCacheConfiguration::KeyPrecision::fromLegacyBitWidth(turbo->keyBits);
    const auto value = TurboQuantKVCacheConfiguration::ValuePrecision::fromLegacyBitWidth(turbo->valueBits);
    if (key && value) return Strategy::turboQuant(TurboQuantKVCacheConfiguration(*key, *value, quantizedKVStart));
  }
  const auto varn = resolveVarianceNormalizedScheme(scheme);
  if (!varn) throw Error::unsupportedLegacyScheme(scheme);
  return Strategy::varianceNormalized(VarianceNormalizedKVCacheConfiguration(
      varn->keyBits, varn->valueBits, varn->tileSize, varn->sinkhornIterations, quantizedKVStart));
}

}  // namespace

bool GenerateParameters::looseKVFieldsUntouched() const {
  return !maxKVSize && !kvBits && !kvScheme && kvGroupSize == 64 && quantizedKVStart == 0;
}

std::optional<KVCacheConfiguration> GenerateParameters::resolvedKVCacheConfiguration() const {
  if (kvCache) {
    if (!looseKVFieldsUntouched()) throw Error::conflictingLegacyConfiguration();
    return kvCache;
  }
  std::optional<KVCacheConfiguration::Capacity> capacity;
  if (maxKVSize) capacity = looseCapacity(*maxKVSize);
  Strategy strategy = Strategy::fullPrecision();
  if (kvScheme) {
    strategy = strategyForScheme(*kvScheme, quantizedKVStart);
  } else if (kvBits) {
    strategy = Strategy::affine(AffineKVCacheConfiguration(*kvBits, kvGroupSize, quantizedKVStart));
  }
  if (!capacity && strategy.isFullPrecision()) return std::nullopt;
  return KVCacheConfiguration{capacity, strategy, KVCacheConfiguration::CompatibilityPolicy::allowPartial,
                              std::nullopt};
}

KVCachePlan GenerateParameters::kvCachePlan() const {
  auto configuration = resolvedKVCacheConfiguration();
  if (!configuration) return KVCachePlan::disabled();
  return KVCachePlan(std::move(configuration), kvCache ? KVCacheRequestSource::typed : KVCacheRequestSource::legacy);
}

std::optional<KVCacheConfiguration::Capacity> GenerateParameters::effectiveKVCacheCapacity() const {
  const auto configuration = resolvedKVCacheConfiguration();
  if (!configuration || !configuration->capacity) return std::nullopt;
  if (configuration->rewind) configuration->rewind->validate(configuration->capacity->maxTokens);
  return configuration->capacity;
}

std::int64_t GenerateParameters::rewindReserve() const {
  return kvCache && kvCache->rewind ? kvCache->rewind->maxTokens : 0;
}

}  // namespace zizezuderar
