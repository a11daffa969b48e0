// KVCacheConfiguration: what one generation asks of its attention caches —
// how many positions a layer keeps (capacity, with a preserved prefix), how
// keys and values are stored (strategy, with its compression start), how many
// layers must take the strategy (compatibility) and how many positions bounded
// layers reserve to take back a speculative round (rewind).
//
// Plain values, equal member by member. The checked constructors test their
// rules in a fixed order and throw KVCacheConfigurationError for the first
// one broken; the `unchecked` forms and the configuration itself check
// nothing (caches are checked against a configuration elsewhere).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "ZIZEZUderar/cacheplan/KVCacheConfigurationError.h"

namespace zizezuderar {

/// Names a storage strategy: "full-precision", "affine", "turbo-quant" or
/// "variance-normalized". Statuses and error texts use the raw value.
struct KVCacheStrategyIdentifier {
  std::string rawValue;

  static KVCacheStrategyIdentifier fullPrecision() { return {"full-precision"}; }
  static KVCacheStrategyIdentifier affine() { return {"affine"}; }
  static KVCacheStrategyIdentifier turboQuant() { return {"turbo-quant"}; }
  static KVCacheStrategyIdentifier varianceNormalized() { return {"variance-normalized"}; }

  const std::string& description() const noexcept { return rawValue; }
  bool operator==(const KVCacheStrategyIdentifier&) const = default;
};

/// Keys and values by affine group quantisation.
struct AffineKVCacheConfiguration {
  std::int64_t bits;
  std::int64_t groupSize;
  /// A plain layer is converted once it holds more positions than this.
  std::int64_t compressionStart;

  /// Throws invalidAffineBits, invalidGroupSize, invalidCompressionStart.
  AffineKVCacheConfiguration(std::int64_t bits, std::int64_t groupSize, std::int64_t compressionStart);
  static AffineKVCacheConfiguration unchecked(std::int64_t bits, std::int64_t groupSize,
                                              std::int64_t compressionStart);
  static AffineKVCacheConfiguration fourBit() { return unchecked(4, 64, 0); }
  static AffineKVCacheConfiguration eightBit() { return unchecked(8, 64, 0); }
  /// {2, 3, 4, 5, 6, 8}.
  static const std::set<std::int64_t>& supportedBitWidths();

  bool operator==(const AffineKVCacheConfiguration&) const = default;

 private:
  struct Unchecked {};
  AffineKVCacheConfiguration(Unchecked, std::int64_t bits, std::int64_t groupSize, std::int64_t compressionStart)
      : bits(bits), groupSize(groupSize), compressionStart(compressionStart) {}
};

/// The rotation-and-codebook compressed cache's bit widths.
struct TurboQuantKVCacheConfiguration {
  struct KeyPrecision {
    std::int64_t bitWidth;
    /// 0 keeps keys at 16 bits; 8 stores them 8-bit affine.
    static KeyPrecision fp16() { return {0}; }
    static KeyPrecision twoBit() { return {2}; }
    static KeyPrecision threeBit() { return {3}; }
    static KeyPrecision fourBit() { return {4}; }
    static KeyPrecision affineEightBit() { return {8}; }
    /// 0, 2, 3, 4 and 8 map to their constants; any other width to nothing.
    static std::optional<KeyPrecision> fromLegacyBitWidth(std::int64_t bitWidth);
    bool operator==(const KeyPrecision&) const = default;
  };
  struct ValuePrecision {
    std::int64_t bitWidth;
    static ValuePrecision twoBit() { return {2}; }
    static ValuePrecision threeBit() { return {3}; }
    static ValuePrecision fourBit() { return {4}; }
    /// 2, 3 and 4 map to their constants; any other width to nothing.
    static std::optional<ValuePrecision> fromLegacyBitWidth(std::int64_t bitWidth);
    bool operator==(const ValuePrecision&) const = default;
  };

  KeyPrecision keyPrecision;
  ValuePrecision valuePrecision;
  std::int64_t compressionStart;

  /// Throws invalidCompressionStart; the precisions need no check.
  TurboQuantKVCacheConfiguration(KeyPrecision keyPrecision, ValuePrecision valuePrecision,
                                 std::int64_t compressionStart);
  static TurboQuantKVCacheConfiguration qualityFirst();
  static TurboQuantKVCacheConfiguration balanced();
  static TurboQuantKVCacheConfiguration memoryFirst();

  bool operator==(const TurboQuantKVCacheConfiguration&) const = default;
};

/// The tiled variance-normalised compressed cache's settings.
struct VarianceNormalizedKVCacheConfiguration {
  std::int64_t keyBits;
  std::int64_t valueBits;
  std::int64_t tileSize;
  std::int64_t sinkhornIterations;
  std::int64_t compressionStart;

  /// Throws invalidAffineBits (key, then value width), invalidTileSize,
  /// invalidSinkhornIterations, invalidCompressionStart.
  VarianceNormalizedKVCacheConfiguration(std::int64_t keyBits, std::int64_t valueBits, std::int64_t tileSize,
                                         std::int64_t sinkhornIterations, std::int64_t compressionStart);
  static VarianceNormalizedKVCacheConfiguration unchecked(std::int64_t keyBits, std::int64_t valueBits,
                                                          std::int64_t tileSize, std::int64_t sinkhornIterations,
                                                          std::int64_t compressionStart);
  static VarianceNormalizedKVCacheConfiguration memoryFirst() { return unchecked(4, 2, 128, 8, 0); }
  static VarianceNormalizedKVCacheConfiguration balanced() { return unchecked(4, 4, 128, 8, 0); }
  /// The affine set {2, 3, 4, 5, 6, 8}.
  static const std::set<std::int64_t>& supportedBitWidths();
  /// {32, 64, 128}.
  static const std::set<std::int64_t>& supportedTileSizes();

  bool operator==(const VarianceNormalizedKVCacheConfiguration&) const = default;

 private:
  struct Unchecked {};
  VarianceNormalizedKVCacheConfiguration(Unchecked, std::int64_t keyBits, std::int64_t valueBits,
                                         std::int64_t tileSize, std::int64_t sinkhornIterations,
                                         std::int64_t compressionStart)
      : keyBits(keyBits),
        valueBits(valueBits),
        tileSize(tileSize),
        sinkhornIterations(sinkhornIterations),
        compressionStart(compressionStart) {}
};

struct KVCacheConfiguration {
  /// The bound of a bounded attention layer: its window and the positions at
  /// the start it never evicts. Checked: 1 ≤ maxTokens, 0 ≤ prefix < maxTokens.
  struct Capacity {
    std::int64_t maxTokens;
    std::int64_t preservedPrefixTokens;

    /// Throws invalidCapacity, then invalidPreservedPrefix.
    Capacity(std::int64_t maxTokens, std::int64_t preservedPrefixTokens);
    static Capacity unchecked(std::int64_t maxTokens, std::int64_t preservedPrefixTokens = 4);
    bool operator==(const Capacity&) const = default;

   private:
    struct Unchecked {};
    Capacity(Unchecked, std::int64_t maxTokens, std::int64_t preservedPrefixTokens)
        : maxTokens(maxTokens), preservedPrefixTokens(preservedPrefixTokens) {}
  };

  /// Positions each bounded layer holds beside its window so that the newest
  /// ones can be taken back. Checked: maxTokens ≥ 1.
  struct Rewind {
    std::int64_t maxTokens;

    /// Throws invalidRewindCapacity.
    explicit Rewind(std::int64_t maxTokens);
    /// Throws invalidRewindCapacity (with this reserve) when window plus
    /// the reserve exceeds the signed 64-bit range.
    void validate(std::int64_t window) const;
    bool operator==(const Rewind&) const = default;
  };

  enum class CompatibilityPolicy { allowPartial, requireAtLeastOneLayer, requireAllLayers };

  struct Strategy {
    struct FullPrecision {
      bool operator==(const FullPrecision&) const = default;
    };
    using Storage = std::variant<FullPrecision, AffineKVCacheConfiguration, TurboQuantKVCacheConfiguration,
                                 VarianceNormalizedKVCacheConfiguration>;
    Storage storage;

    static Strategy fullPrecision() { return {FullPrecision{}}; }
    static Strategy affine(const AffineKVCacheConfiguration& c) { return {c}; }
    static Strategy turboQuant(const TurboQuantKVCacheConfiguration& c) { return {c}; }
    static Strategy varianceNormalized(const VarianceNormalizedKVCacheConfiguration& c) { return {c}; }

    KVCacheStrategyIdentifier identifier() const;
    /// The payload's compression start; 0 for full precision.
    std::int64_t compressionStart() const;
    bool isFullPrecision() const noexcept { return std::holds_alternative<FullPrecision>(storage); }
    bool operator==(const Strategy&) const = default;
  };

  std::optional<Capacity> capacity;
  Strategy strategy = Strategy::fullPrecision();
  CompatibilityPolicy compatibility = CompatibilityPolicy::requireAtLeastOneLayer;
  std::optional<Rewind> rewind;

  bool operator==(const KVCacheConfiguration&) const = default;
};

}  // namespace zizezuderar
