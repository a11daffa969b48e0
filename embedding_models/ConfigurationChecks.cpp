#include "embedding_models/ConfigurationChecks.h"

#include <string>

#include "array/Ops.h"
#include "embedding_models/EmbedderError.h"

namespace embedding_models {

void checkBuildableSizes(std::int64_t vocabularySize, std::int64_t layerCount, std::int64_t headCount) {
  if (vocabularySize < 1)
    throw ConfigurationError("vocab_size must be at least 1, got " + std::to_string(vocabularySize));
  if (layerCount < 0)
    throw ConfigurationError("the number of hidden layers must not be negative, got " + std::to_string(layerCount));
  if (headCount < 1)
    throw ConfigurationError("the number of attention heads must be at least 1, got " + std::to_string(headCount));
}

void checkTokenIds(const nd::Array& ids, std::int64_t vocabularySize, const char* what) {
  if (ids.size() == 0) return;
  const std::int64_t low = nd::min(ids).item<std::int64_t>();
  const std::int64_t high = nd::max(ids).item<std::int64_t>();
  if (low < 0 || high >= vocabularySize) {
    throw ConfigurationError(std::string(what) + " id " + std::to_string(low < 0 ? low : high) +
                             " is outside the model's table of " + std::to_string(vocabularySize) + " entries");
  }
}

void checkSequenceLength(const nd::Array& ids, std::int64_t positionTableSize) {
  const std::int64_t length = ids.ndim() >= 2 ? ids.dim(1) : ids.dim(0);
  if (length > positionTableSize) {
    throw ConfigurationError("a sequence of " + std::to_string(length) + " tokens is longer than the model's " +
                             std::to_string(positionTableSize) + " positions");
  }
}

float ropePositionScale(const std::optional<std::map<std::string, StringOrNumber>>& ropeScaling) {
  if (!ropeScaling || ropeScaling->empty()) return 1.0f;
  const auto type = ropeScaling->find("type");
  if (type == ropeScaling->end()) return 1.0f;
  const auto* text = std::get_if<std::string>(&type->second.value());
  if (!text || *text != "linear") return 1.0f;
  const auto factor = ropeScaling->find("factor");
  if (factor == ropeScaling->end()) return 1.0f;
  const std::optional<float> value = factor->second.asFloat();
  if (!value) throw ConfigurationError("ropeScaling.factor must be a float");
  return 1.0f / *value;
}

}  // namespace embedding_models
