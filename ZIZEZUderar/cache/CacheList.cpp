#include "ZIZEZUderar/cache/CacheList.h"

#include <algorithm>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/KVCacheTypeRegistry.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "ZIZEZUderar/cache/RewindableConvolutionCache.h"

namespace zizezuderar {
namespace {

// Texts [start, start + count) of `texts`, cut at its end.
template <class T>
std::vector<T> run(const std::vector<T>& items, std::size_t start, std::int64_t count) {
  if (start >= items.size()) return {};
  const std::size_t end = std::min(items.size(), start + static_cast<std::size_t>(count));
  return std::vector<T>(items.begin() + static_cast<std::ptrdiff_t>(start),
                        items.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

std::shared_ptr<KVCache> restoreCacheFromMetaState(const std::string& className, const std::vector<nd::Array>& state,
                                                   const std::vector<std::string>& metaState) {
  return KVCacheTypeRegistry::shared().restore(className, state, metaState);
}

std::shared_ptr<KVCache> CacheList::restore(const std::vector<nd::Array>& state,
                                            const std::vector<std::string>& metaState) {
  const std::optional<std::int64_t> childCount =
      metaState.empty() ? std::nullopt : parseDecimalInteger(metaState.front());
  if (!childCount || *childCount < 0) throw KVCacheError("CacheList metaState missing child count");
  KVCacheArray children;
  std::size_t m = 1;
  std::size_t s = 0;
  for (std::int64_t child = 0; child < *childCount; ++child) {
    if (m + 2 >= metaState.size()) throw KVCacheError("CacheList metaState truncated");
    const std::string& className = metaState[m];
    const auto stateCount = parseDecimalInteger(metaState[m + 1]);
    if (!stateCount || *stateCount < 0) throw KVCacheError("CacheList: invalid stateCount for child");
    const auto metaCount = parseDecimalInteger(metaState[m + 2]);
    if (!metaCount || *metaCount < 0) throw KVCacheError("CacheList: invalid metaStateCount for child");
    children.push_back(
        restoreCacheFromMetaState(className, run(state, s, *stateCount), run(metaState, m + 3, *metaCount)));
    // Counts beyond what is left only move past the end.
    m = std::min(metaState.size(),
                 m + 3 + static_cast<std::size_t>(std::min<std::int64_t>(*metaCount, metaState.size())));
    s = std::min(state.size(), s + static_cast<std::size_t>(std::min<std::int64_t>(*stateCount, state.size())));
  }
  return std::make_shared<CacheList>(std::move(children));
}

const std::shared_ptr<KVCache>& CacheList::operator[](std::int64_t index) const {
  if (index < 0 || index >= static_cast<std::int64_t>(caches_.size())) {
    stopOnProgrammingError("CacheList index out of range");
  }
  return caches_[static_cast<std::size_t>(index)];
}

std::int64_t CacheList::evictedTokenCount() const {
  std::int64_t largest = 0;
  for (const auto& child : caches_) largest = std::max(largest, child->evictedTokenCount());
  return largest;
}

std::vector<nd::Array> CacheList::innerState() const {
  std::vector<nd::Array> arrays;
  for (const auto& child : caches_) {
    const std::vector<nd::Array> inner = child->innerState();
    arrays.insert(arrays.end(), inner.begin(), inner.end());
  }
  return arrays;
}

KeyValues CacheList::update(const nd::Array&, const nd::Array&) {
  stopOnProgrammingError("CacheList should not use update(keys:values:) - use subscript access instead");
}

std::vector<nd::Array> CacheList::state() const {
  std::vector<nd::Array> arrays;
  for (const auto& child : caches_) {
    const std::vector<nd::Array> childState = child->state();
    arrays.insert(arrays.end(), childState.begin(), childState.end());
  }
  return arrays;
}

void CacheList::setState(std::vector<nd::Array> state) {
  std::size_t position = 0;
  for (const auto& child : caches_) {
    const std::size_t count = child->state().size();
    if (position + count > state.size()) stopOnProgrammingError("CacheList state has fewer arrays than its children");
    child->setState(std::vector<nd::Array>(state.begin() + static_cast<std::ptrdiff_t>(position),
                                           state.begin() + static_cast<std::ptrdiff_t>(position + count)));
    position += count;
  }
}

std::vector<std::string> CacheList::metaState() const {
  std::vector<std::string> texts{decimalText(static_cast<std::int64_t>(caches_.size()))};
  for (const auto& child : caches_) {
    const std::vector<std::string> childMeta = child->metaState();
    texts.push_back(child->serializedClassName().value_or(child->typeName()));
    texts.push_back(decimalText(static_cast<std::int64_t>(child->state().size())));
    texts.push_back(decimalText(static_cast<std::int64_t>(childMeta.size())));
    texts.insert(texts.end(), childMeta.begin(), childMeta.end());
  }
  return texts;
}

std::int64_t CacheList::maxTrimCount() const {
  if (caches_.empty()) return 0;
  std::int64_t smallest = caches_.front()->maxTrimCount();
  for (const auto& child : caches_) smallest = std::min(smallest, child->maxTrimCount());
  return smallest;
}

bool CacheList::isTrimmableAfter(std::int64_t count) const {
  return std::all_of(caches_.begin(), caches_.end(),
                     [count](const std::shared_ptr<KVCache>& child) { return child->isTrimmableAfter(count); });
}

std::int64_t CacheList::trim(std::int64_t count) {
  if (!canRewindConvolutionCache(*this, count)) return 0;
  std::int64_t last = 0;
  for (const auto& child : caches_) last = child->trim(count);
  return last;
}

std::shared_ptr<KVCache> CacheList::copy() const {
  KVCacheArray copies;
  for (const auto& child : caches_) copies.push_back(child->copy());
  return std::make_shared<CacheList>(std::move(copies));
}

void CacheList::prepare(const std::optional<std::vector<std::int64_t>>& lengths) {
  for (const auto& child : caches_) child->prepare(lengths);
}

void CacheList::prepare(const std::optional<nd::Array>& lengths) {
  for (const auto& child : caches_) child->prepare(lengths);
}

void CacheList::finalize() {
  for (const auto& child : caches_) child->finalize();
}

void CacheList::mapChildren(const std::function<std::shared_ptr<KVCache>(const std::shared_ptr<KVCache>&)>& transform) {
  for (auto& child : caches_) {
    if (auto* list = dynamic_cast<CacheList*>(child.get())) {
      list->mapChildren(transform);
    } else {
      child = transform(child);
    }
  }
}

void CacheList::rewriteLeaves(const KVCachePath& path,
                              const std::function<std::shared_ptr<KVCache>(const KVCacheLeaf&)>& transform) {
  for (std::size_t i = 0; i < caches_.size(); ++i) {
    KVCachePath childPath = path;
    childPath.push_back(static_cast<std::int64_t>(i));
    std::shared_ptr<KVCache>& child = caches_[i];
    if (auto* list = dynamic_cast<CacheList*>(child.get())) {
      list->rewriteLeaves(childPath, transform);
    } else if (dynamic_cast<AuxiliaryKVCache*>(child.get()) == nullptr) {
      child = transform(KVCacheLeaf{std::move(childPath), child});
    }
  }
}

}  // namespace zizezuderar
