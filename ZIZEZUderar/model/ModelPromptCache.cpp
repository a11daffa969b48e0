#include "ZIZEZUderar/model/ModelPromptCache.h"

namespace zizezuderar {

KVCacheArray makePromptCache(LanguageModel& model, const GenerateParameters* parameters) {
  return model.newCache(parameters);
}

KVCacheArray makePromptCache(LanguageModel& model, std::optional<std::int64_t> maxKVSize) {
  if (!maxKVSize) return model.newCache(nullptr);
  GenerateParameters parameters;
  parameters.maxKVSize = maxKVSize;
  return model.newCache(&parameters);
}

}  // namespace zizezuderar
