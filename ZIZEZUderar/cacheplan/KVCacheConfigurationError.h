// KVCacheConfigurationError: why a KV-cache request or a list of caches
// cannot be taken. One case per broken rule, each with the values it names;
// what() is the description, word for word (numbers in decimal, strategies
// by their raw identifiers). Equal when the case and every payload are equal.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zizezuderar {

class KVCacheConfigurationError : public std::runtime_error {
 public:
  enum class Case {
    invalidCapacity,
    invalidRewindCapacity,
    incompatibleRewindCapacity,
    invalidSlidingWindow,
    invalidPreservedPrefix,
    invalidAffineBits,
    invalidGroupSize,
    invalidTileSize,
    invalidSinkhornIterations,
    invalidCompressionStart,
    unsupportedLegacyScheme,
    incompatibleCapacity,
    noCompatibleLayers,
    incompatibleLayers,
    conflictingLegacyConfiguration,
  };

  static KVCacheConfigurationError invalidCapacity(std::int64_t value);
  static KVCacheConfigurationError invalidRewindCapacity(std::int64_t value);
  static KVCacheConfigurationError incompatibleRewindCapacity(std::int64_t expected, std::int64_t count);
  static KVCacheConfigurationError invalidSlidingWindow(std::int64_t value);
  static KVCacheConfigurationError invalidPreservedPrefix(std::int64_t value, std::int64_t capacity);
  static KVCacheConfigurationError invalidAffineBits(std::int64_t value);
  static KVCacheConfigurationError invalidGroupSize(std::int64_t value);
  static KVCacheConfigurationError invalidTileSize(std::int64_t value);
  static KVCacheConfigurationError invalidSinkhornIterations(std::int64_t value);
  static KVCacheConfigurationError invalidCompressionStart(std::int64_t value);
  static KVCacheConfigurationError unsupportedLegacyScheme(const std::string& scheme);
  static KVCacheConfigurationError incompatibleCapacity(std::int64_t expected, std::int64_t count);
  static KVCacheConfigurationError noCompatibleLayers(const std::string& strategy);
  static KVCacheConfigurationError incompatibleLayers(const std::string& strategy, std::int64_t count);
  static KVCacheConfigurationError conflictingLegacyConfiguration();

  Case errorCase() const noexcept { return case_; }
  /// The first and second numbers of the case (0 where it has none), and
  /// its text payload (scheme or strategy; empty where it has none).
  std::int64_t firstValue() const noexcept { return first_; }
  std::int64_t secondValue() const noexcept { return second_; }
  const std::string& text() const noexcept { return text_; }
  std::string errorDescription() const { return what(); }

  bool operator==(const KVCacheConfigurationError& other) const {
    return case_ == other.case_ && first_ == other.first_ && second_ == other.second_ && text_ == other.text_;
  }

 private:
  KVCacheConfigurationError(Case errorCase, const std::string& description, std::int64_t first = 0,
                            std::int64_t second = 0, std::string text = {})
      : std::runtime_error(description), case_(errorCase), first_(first), second_(second), text_(std::move(text)) {}

  Case case_;
  std::int64_t first_;
  std::int64_t second_;
  std::string text_;
};

}  // namespace zizezuderar
