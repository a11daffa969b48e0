#include "ZIZEZUderar/cacheplan/KVCacheConfigurationError.h"

#include "ZIZEZUderar/cache/PromptCacheInteger.h"

namespace zizezuderar {

using Error = KVCacheConfigurationError;

Error Error::invalidCapacity(std::int64_t value) {
  return Error(Case::invalidCapacity, "KV-cache capacity must be positive; received " + decimalText(value) + ".",
               value);
}

Error Error::invalidRewindCapacity(std::int64_t value) {
  return Error(Case::invalidRewindCapacity,
               "Rewind capacity must be positive and fit alongside the attention window; received " +
                   decimalText(value) + ".",
               value);
}

Error Error::incompatibleRewindCapacity(std::int64_t expected, std::int64_t count) {
  return Error(Case::incompatibleRewindCapacity,
               "Rewind capacity " + decimalText(expected) + " is not realized by " + decimalText(count) +
                   " rotating layer(s).",
               expected, count);
}

Error Error::invalidSlidingWindow(std::int64_t value) {
  return Error(Case::invalidSlidingWindow,
               "Model sliding-window size must be positive; received " + decimalText(value) + ".", value);
}

Error Error::invalidPreservedPrefix(std::int64_t value, std::int64_t capacity) {
  return Error(Case::invalidPreservedPrefix,
               "Preserved prefix " + decimalText(value) + " must be non-negative and smaller than capacity " +
                   decimalText(capacity) + ".",
               value, capacity);
}

Error Error::invalidAffineBits(std::int64_t value) {
  return Error(Case::invalidAffineBits,
               "Affine KV-cache bit width must be one of 2, 3, 4, 5, 6, or 8; received " + decimalText(value) + ".",
               value);
}

Error Error::invalidGroupSize(std::int64_t value) {
  return Error(Case::invalidGroupSize, "KV-cache group size must be positive; received " + decimalText(value) + ".",
               value);
}

Error Error::invalidTileSize(std::int64_t value) {
  return Error(Case::invalidTileSize,
               "Variance-normalized KV-cache tile size must be 32, 64, or 128; received " + decimalText(value) + ".",
               value);
}

Error Error::invalidSinkhornIterations(std::int64_t value) {
  return Error(Case::invalidSinkhornIterations,
               "Variance-normalized Sinkhorn iterations must be positive; received " + decimalText(value) + ".",
               value);
}

Error Error::invalidCompressionStart(std::int64_t value) {
  return Error(Case::invalidCompressionStart,
               "KV-cache compression start must be non-negative; received " + decimalText(value) + ".", value);
}

Error Error::unsupportedLegacyScheme(const std::string& scheme) {
  return Error(Case::unsupportedLegacyScheme, "Unsupported legacy KV-cache scheme: " + scheme + ".", 0, 0, scheme);
}

Error Error::incompatibleCapacity(std::int64_t expected, std::int64_t count) {
  return Error(Case::incompatibleCapacity,
               "KV-cache capacity " + decimalText(expected) + " is not realized by " + decimalText(count) +
                   " attention layer(s).",
               expected, count);
}

Error Error::noCompatibleLayers(const std::string& strategy) {
  return Error(Case::noCompatibleLayers,
               "KV-cache strategy " + strategy + " is not supported by any attention layer.", 0, 0, strategy);
}

Error Error::incompatibleLayers(const std::string& strategy, std::int64_t count) {
  return Error(Case::incompatibleLayers,
               "KV-cache strategy " + strategy + " is unsupported by " + decimalText(count) + " attention layer(s).",
               count, 0, strategy);
}

Error Error::conflictingLegacyConfiguration() {
  return Error(Case::conflictingLegacyConfiguration,
               "Set either GenerateParameters.kvCache or the legacy KV-cache fields, not both.");
}

}  // namespace zizezuderar
