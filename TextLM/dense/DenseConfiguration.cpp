#include "TextLM/dense/DenseConfiguration.h"

#include <cmath>
#include <string>

#include "ZIZEZUderar/config/ModelFactoryError.h"

namespace textlm::dense {

using zizezuderar::ModelFactoryError;

void requirePositive(std::string_view key, std::int64_t value) {
  if (value < 1) throw ModelFactoryError::invalidSetting(key, "must be at least 1", static_cast<double>(value));
}

void requireNonNegative(std::string_view key, std::int64_t value) {
  if (value < 0) throw ModelFactoryError::invalidSetting(key, "must not be negative", static_cast<double>(value));
}

void requirePositive(std::string_view key, float value) {
  if (!std::isfinite(value) || value <= 0) {
    throw ModelFactoryError::invalidSetting(key, "must be a finite number above 0", static_cast<double>(value));
  }
}

void requireEven(std::string_view key, std::int64_t value) {
  if (value % 2 != 0) throw ModelFactoryError::invalidSetting(key, "must be even", static_cast<double>(value));
}

void requireDivides(std::string_view kvKey, std::int64_t kvHeads, std::string_view headsKey, std::int64_t heads) {
  if (kvHeads < 1 || heads % kvHeads != 0) {
    throw ModelFactoryError::invalidSetting(kvKey, "must divide " + std::string(headsKey),
                                            static_cast<double>(kvHeads));
  }
}

void checkAttentionShape(std::int64_t hiddenSize, std::int64_t layers, std::int64_t heads, std::int64_t kvHeads,
                         std::optional<std::int64_t> headDim, std::int64_t vocabulary, const AttentionShapeKeys& keys) {
  requirePositive(keys.hiddenSize, hiddenSize);
  requireNonNegative(keys.layers, layers);
  requirePositive(keys.heads, heads);
  requirePositive(keys.kvHeads, kvHeads);
  requireDivides(keys.kvHeads, kvHeads, keys.heads, heads);
  requirePositive(keys.vocabulary, vocabulary);
  if (headDim) {
    requirePositive(keys.headDim, *headDim);
  } else if (hiddenSize / heads < 1) {
    throw ModelFactoryError::invalidSetting(keys.heads, "must not exceed " + std::string(keys.hiddenSize),
                                            static_cast<double>(heads));
  }
}

std::int64_t headDimension(std::int64_t hiddenSize, std::int64_t heads, std::optional<std::int64_t> headDim) {
  return headDim ? *headDim : hiddenSize / heads;
}

void checkLlamaRopeScaling(const platform::json::KeyedDecoder& record,
                           const std::optional<zizezuderar::LooseDictionary>& scaling) {
  if (!scaling) return;
  const platform::json::Decoder at = record.member("rope_scaling");
  if (!scaling->contains("factor")) at.failCorrupted("rope_scaling must contain 'factor'");
  auto type = scaling->find("type");
  if (type == scaling->end()) type = scaling->find("rope_type");
  if (type == scaling->end()) at.failCorrupted("rope_scaling must contain either 'type' or 'rope_type'");
  if (const auto name = type->second.stringValue()) {
    if (*name != "linear" && *name != "dynamic" && *name != "llama3") {
      at.failCorrupted("rope_scaling 'type' currently only supports 'linear', 'dynamic', or 'llama3'");
    }
  }
}

}  // namespace textlm::dense
