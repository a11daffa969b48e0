#include "ZIZEZUderar/cacheplan/CacheLayerKind.h"

#include <algorithm>

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"

namespace zizezuderar {

CacheLayerKind CacheLayerKind::of(const KVCache& cache) {
  if (const auto* rotating = dynamic_cast<const RotatingKVCache*>(&cache)) {
    return rotatingAttention(rotating->maxCacheSize(), rotating->keep());
  }
  if (dynamic_cast<const MambaCache*>(&cache)) return stateSpace();
  if (const auto* list = dynamic_cast<const CacheList*>(&cache)) {
    std::vector<CacheLayerKind> children;
    for (const auto& child : list->caches()) children.push_back(of(*child));
    return composite(std::move(children));
  }
  if (dynamic_cast<const ArraysCache*>(&cache)) return stateSpace();
  return attention(cache.maxSize());
}

bool CacheLayerKind::isAttention() const {
  switch (case_) {
    case Case::attention:
    case Case::rotatingAttention:
      return true;
    case Case::stateSpace:
      return false;
    case Case::composite:
      return std::any_of(children_.begin(), children_.end(), [](const auto& child) { return child.isAttention(); });
  }
  return false;
}

bool CacheLayerKind::isBoundedAttention() const {
  switch (case_) {
    case Case::attention:
      return maxSize_.has_value();
    case Case::rotatingAttention:
      return true;
    case Case::stateSpace:
      return false;
    case Case::composite:
      return std::any_of(children_.begin(), children_.end(),
                         [](const auto& child) { return child.isBoundedAttention(); });
  }
  return false;
}

std::optional<std::int64_t> CacheLayerKind::attentionMaxSize() const {
  switch (case_) {
    case Case::attention:
    case Case::rotatingAttention:
      return maxSize_;
    case Case::stateSpace:
      return std::nullopt;
    case Case::composite: {
      std::optional<std::int64_t> largest;
      for (const auto& child : children_) {
        const auto size = child.attentionMaxSize();
        if (size && (!largest || *size > *largest)) largest = size;
      }
      return largest;
    }
  }
  return std::nullopt;
}

bool CacheLayerKind::containsStateSpace() const {
  switch (case_) {
    case Case::stateSpace:
      return true;
    case Case::composite:
      return std::any_of(children_.begin(), children_.end(),
                         [](const auto& child) { return child.containsStateSpace(); });
    default:
      return false;
  }
}

}  // namespace zizezuderar
