#include "ZIZEZUderar/cache/KVCache.h"

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/AttentionMask.h"

namespace zizezuderar {

void throwNotRestorable(std::string_view typeName) {
  throw KVCacheError(std::string(typeName) + " cannot be restored from a prompt cache file");
}

std::shared_ptr<KVCache> BaseKVCache::restore(const std::vector<nd::Array>&, const std::vector<std::string>&) {
  throwNotRestorable("BaseKVCache");
}

KeyValues BaseKVCache::update(const nd::Array&, const nd::Array&) {
  stopOnProgrammingError("update(keys:values:) must be implemented by subclass");
}

void BaseKVCache::setState(std::vector<nd::Array> state) {
  if (!state.empty()) stopOnProgrammingError("This cache has no state but a state was set.");
}

void BaseKVCache::setMetaState(std::vector<std::string> metaState) {
  if (metaState.size() != 1 || !metaState[0].empty()) {
    stopOnProgrammingError("This cache has no meta_state but a meta_state was set.");
  }
}

nd::fast::MaskMode BaseKVCache::makeMask(std::int64_t n, std::optional<std::int64_t> windowSize,
                                         bool returnArray) const {
  return baseAttentionMask(n, offset(), windowSize, returnArray);
}

std::shared_ptr<KVCache> BaseKVCache::copy() const { stopOnProgrammingError("copy() must be implemented by subclass"); }

bool canTrimPromptCache(const KVCacheArray& caches) {
  for (const auto& cache : caches) {
    if (!cache->isTrimmable()) return false;
  }
  return true;
}

}  // namespace zizezuderar
