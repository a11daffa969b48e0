#include "ZIZEZUderar/cache/KVCacheTree.h"

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/AttentionCacheInterfaces.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"

namespace zizezuderar {

KVCacheLeaf::Kind KVCacheLeaf::kind() const {
  const KVCache* held = cache.get();
  if (dynamic_cast<const ArraysCache*>(held)) return Kind::stateSpace;
  if (dynamic_cast<const RotatingKVCache*>(held)) return Kind::rotating;
  if (dynamic_cast<const DeferredCompressionKVCache*>(held)) return Kind::turboQuant;
  if (dynamic_cast<const KVCacheAttentionProtocol*>(held)) return Kind::varianceNormalized;
  if (dynamic_cast<const QuantizedKVCache*>(held)) return Kind::quantized;
  if (dynamic_cast<const KVCacheSimple*>(held)) return Kind::simple;
  return Kind::other;
}

namespace KVCacheTree {
namespace {

void walk(const std::shared_ptr<KVCache>& cache, const KVCachePath& path, std::vector<KVCacheLeaf>& found) {
  if (const auto* list = dynamic_cast<const CacheList*>(cache.get())) {
    for (std::size_t j = 0; j < list->caches().size(); ++j) {
      KVCachePath childPath = path;
      childPath.push_back(static_cast<std::int64_t>(j));
      walk(list->caches()[j], childPath, found);
    }
    return;
  }
  if (dynamic_cast<const AuxiliaryKVCache*>(cache.get())) return;
  found.push_back(KVCacheLeaf{path, cache});
}

}  // namespace

std::vector<KVCacheLeaf> leaves(const KVCacheArray& caches) {
  std::vector<KVCacheLeaf> found;
  for (std::size_t i = 0; i < caches.size(); ++i) walk(caches[i], {static_cast<std::int64_t>(i)}, found);
  return found;
}

std::set<KVCachePath> turboQuantProtectedPaths(const std::vector<KVCacheLeaf>& leaves, std::int64_t keyBits,
                                               std::int64_t valueBits) {
  if ((keyBits < 1 || keyBits > 7) && valueBits > 2) return {};
  std::vector<const KVCacheLeaf*> eligible;
  for (const KVCacheLeaf& leaf : leaves) {
    const KVCacheLeaf::Kind kind = leaf.kind();
    if (kind == KVCacheLeaf::Kind::turboQuant || kind == KVCacheLeaf::Kind::quantized ||
        kind == KVCacheLeaf::Kind::simple) {
      eligible.push_back(&leaf);
    }
  }
  const std::size_t count = eligible.size();
  const std::size_t atEachEnd = count > 3 ? 2 : count >= 2 ? 1 : 0;
  std::set<KVCachePath> paths;
  for (std::size_t i = 0; i < atEachEnd; ++i) {
    paths.insert(eligible[i]->path);
    paths.insert(eligible[count - 1 - i]->path);
  }
  return paths;
}

}  // namespace KVCacheTree
}  // namespace zizezuderar
