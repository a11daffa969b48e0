// Making a fresh prompt cache for a model: the model's own newCache, for
// the given generation parameters or for default parameters carrying only a
// loose maxKVSize. Errors of newCache and of the configuration pass through.
#pragma once

#include <cstdint>
#include <optional>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/model/LanguageModel.h"

namespace zizezuderar {

KVCacheArray makePromptCache(LanguageModel& model, const GenerateParameters* parameters);
/// No parameters without a bound.
KVCacheArray makePromptCache(LanguageModel& model, std::optional<std::int64_t> maxKVSize);

}  // namespace zizezuderar
