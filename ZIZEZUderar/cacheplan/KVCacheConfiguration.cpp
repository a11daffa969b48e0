#include "ZIZEZUderar/cacheplan/KVCacheConfiguration.h"

#include <limits>
#include <type_traits>

namespace zizezuderar {

using Error = KVCacheConfigurationError;

AffineKVCacheConfiguration::AffineKVCacheConfiguration(std::int64_t bits, std::int64_t groupSize,
                                                       std::int64_t compressionStart)
    : bits(bits), groupSize(groupSize), compressionStart(compressionStart) {
  if (!supportedBitWidths().contains(bits)) throw Error::invalidAffineBits(bits);
  if (groupSize < 1) throw Error::invalidGroupSize(groupSize);
  if (compressionStart < 0) throw Error::invalidCompressionStart(compressionStart);
}

AffineKVCacheConfiguration AffineKVCacheConfiguration::unchecked(std::int64_t bits, std::int64_t groupSize,
                                                                 std::int64_t compressionStart) {
  return AffineKVCacheConfiguration(Unchecked{}, bits, groupSize, compressionStart);
}

const std::set<std::int64_t>& AffineKVCacheConfiguration::supportedBitWidths() {
  static const std::set<std::int64_t> widths{2, 3, 4, 5, 6, 8};
  return widths;
}

std::optional<TurboQuantKVCacheConfiguration::KeyPrecision>
TurboQuantKVCacheConfiguration::KeyPrecision::fromLegacyBitWidth(std::int64_t bitWidth) {
  switch (bitWidth) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 8:
      return KeyPrecision{bitWidth};
    default:
      return std::nullopt;
  }
}

std::optional<TurboQuantKVCacheConfiguration::ValuePrecision>
TurboQuantKVCacheConfiguration::ValuePrecision::fromLegacyBitWidth(std::int64_t bitWidth) {
  if (bitWidth >= 2 && bitWidth <= 4) return ValuePrecision{bitWidth};
  return std::nullopt;
}

TurboQuantKVCacheConfiguration::TurboQuantKVCacheConfiguration(KeyPrecision keyPrecision,
                                                               ValuePrecision valuePrecision,
                                                               std::int64_t compressionStart)
    : keyPrecision(keyPrecision), valuePrecision(valuePrecision), compressionStart(compressionStart) {
  if (compressionStart < 0) throw Error::invalidCompressionStart(compressionStart);
}

TurboQuantKVCacheConfiguration TurboQuantKVCacheConfiguration::qualityFirst() {
  return {KeyPrecision::fp16(), ValuePrecision::fourBit(), 0};
}

TurboQuantKVCacheConfiguration TurboQuantKVCacheConfiguration::balanced() {
  return {KeyPrecision::affineEightBit(), ValuePrecision::threeBit(), 0};
}

TurboQuantKVCacheConfiguration TurboQuantKVCacheConfiguration::memoryFirst() {
  return {KeyPrecision::affineEightBit(), ValuePrecision::twoBit(), 0};
}

VarianceNormalizedKVCacheConfiguration::VarianceNormalizedKVCacheConfiguration(std::int64_t keyBits,
                                                                               std::int64_t valueBits,
                                                                               std::int64_t tileSize,
                                                                               std::int64_t sinkhornIterations,
                                                                               std::int64_t compressionStart)
    : keyBits(keyBits),
      valueBits(valueBits),
      tileSize(tileSize),
      sinkhornIterations(sinkhornIterations),
      compressionStart(compressionStart) {
  if (!supportedBitWidths().contains(keyBits)) throw Error::invalidAffineBits(keyBits);
  if (!supportedBitWidths().contains(valueBits)) throw Error::invalidAffineBits(valueBits);
  if (!supportedTileSizes().contains(tileSize)) throw Error::invalidTileSize(tileSize);
  if (sinkhornIterations < 1) throw Error::invalidSinkhornIterations(sinkhornIterations);
  if (compressionStart < 0) throw Error::invalidCompressionStart(compressionStart);
}

VarianceNormalizedKVCacheConfiguration VarianceNormalizedKVCacheConfiguration::unchecked(
    std::int64_t keyBits, std::int64_t valueBits, std::int64_t tileSize, std::int64_t sinkhornIterations,
    std::int64_t compressionStart) {
  return VarianceNormalizedKVCacheConfiguration(Unchecked{}, keyBits, valueBits, tileSize, sinkhornIterations,
                                                compressionStart);
}

const std::set<std::int64_t>& VarianceNormalizedKVCacheConfiguration::supportedBitWidths() {
  return AffineKVCacheConfiguration::supportedBitWidths();
}

const std::set<std::int64_t>& VarianceNormalizedKVCacheConfiguration::supportedTileSizes() {
  static const std::set<std::int64_t> sizes{32, 64, 128};
  return sizes;
}

KVCacheConfiguration::Capacity::Capacity(std::int64_t maxTokens, std::int64_t preservedPrefixTokens)
    : maxTokens(maxTokens), preservedPrefixTokens(preservedPrefixTokens) {
  if (maxTokens < 1) throw Error::invalidCapacity(maxTokens);
  // One unsigned comparison: a negative prefix fails like one too large.
  if (static_cast<std::uint64_t>(preservedPrefixTokens) >= static_cast<std::uint64_t>(maxTokens)) {
    throw Error::invalidPreservedPrefix(preservedPrefixTokens, maxTokens);
  }
}

KVCacheConfiguration::Capacity KVCacheConfiguration::Capacity::unchecked(std::int64_t maxTokens,
                                                                         std::int64_t preservedPrefixTokens) {
  return Capacity(Unchecked{}, maxTokens, preservedPrefixTokens);
}

KVCacheConfiguration::Rewind::Rewind(std::int64_t maxTokens) : maxTokens(maxTokens) {
  if (maxTokens < 1) throw Error::invalidRewindCapacity(maxTokens);
}

void KVCacheConfiguration::Rewind::validate(std::int64_t window) const {
  if (std::numeric_limits<std::int64_t>::max() - maxTokens < window) throw Error::invalidRewindCapacity(maxTokens);
}

KVCacheStrategyIdentifier KVCacheConfiguration::Strategy::identifier() const {
  struct Visitor {
    KVCacheStrategyIdentifier operator()(const FullPrecision&) const {
      return KVCacheStrategyIdentifier::fullPrecision();
    }
    KVCacheStrategyIdentifier operator()(const AffineKVCacheConfiguration&) const {
      return KVCacheStrategyIdentifier::affine();
    }
    KVCacheStrategyIdentifier operator()(const TurboQuantKVCacheConfiguration&) const {
      return KVCacheStrategyIdentifier::turboQuant();
    }
    KVCacheStrategyIdentifier operator()(const VarianceNormalizedKVCacheConfiguration&) const {
      return KVCacheStrategyIdentifier::varianceNormalized();
    }
  };
  return std::visit(Visitor{}, storage);
}

std::int64_t KVCacheConfiguration::Strategy::compressionStart() const {
  return std::visit(
      [](const auto& payload) -> std::int64_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, FullPrecision>) {
          return 0;
        } else {
          return payload.compressionStart;
        }
      },
      storage);
}

}  // namespace zizezuderar
