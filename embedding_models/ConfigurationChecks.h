// Checks shared by the embedding architectures: the sizes a configuration
// must have for its model to be built, the token ids and lengths a model's
// tables can serve, and the RoPE position scale of a `rope_scaling` map.
// Each throws ConfigurationError with a message naming the fault. Pure
// functions, safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "array/Array.h"
#include "embedding_models/StringOrNumber.h"

namespace embedding_models {

/// Refuses a vocabulary below 1, a negative layer count and a head count
/// below 1.
void checkBuildableSizes(std::int64_t vocabularySize, std::int64_t layerCount, std::int64_t headCount);

/// Refuses token ids outside [0, vocabularySize) and, when a position table
/// size is given, sequences longer than it. `what` names the table in the
/// message ("token", "token type").
void checkTokenIds(const nd::Array& ids, std::int64_t vocabularySize, const char* what = "token");
void checkSequenceLength(const nd::Array& ids, std::int64_t positionTableSize);

/// The RoPE position scale: 1 / factor for {"type": "linear", "factor": f},
/// 1 otherwise. A linear scaling whose factor is not one number is refused
/// ("ropeScaling.factor must be a float").
float ropePositionScale(const std::optional<std::map<std::string, StringOrNumber>>& ropeScaling);

}  // namespace embedding_models
