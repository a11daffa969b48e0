#include "ZIZEZUderar/cacheplan/KVCacheStorage.h"

#include <algorithm>
#include <string>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/KVCacheLeaf.h"
#include "ZIZEZUderar/cache/KVCacheTree.h"
#include "ZIZEZUderar/cacheplan/CacheCompression.h"
#include "ZIZEZUderar/cacheplan/KVCacheApplication.h"
#include "ZIZEZUderar/cacheplan/PromptCacheOperations.h"

namespace zizezuderar {
namespace {

std::vector<KVCacheLeaf> attentionLeaves(const std::vector<KVCacheLeaf>& leaves) {
  std::vector<KVCacheLeaf> attention;
  for (const auto& leaf : leaves) {
    if (!dynamic_cast<const ArraysCache*>(leaf.cache.get())) attention.push_back(leaf);
  }
  return attention;
}

std::int64_t smallestOffset(const std::vector<KVCacheLeaf>& leaves) {
  if (leaves.empty()) return 0;
  return std::min_element(leaves.begin(), leaves.end(), [](const auto& a, const auto& b) {
           return a.cache->offset() < b.cache->offset();
         })->cache->offset();
}

std::int64_t inferredProcessedTokenCount(const KVCacheArray& cache) {
  const auto leaves = KVCacheTree::leaves(cache);
  const auto attention = attentionLeaves(leaves);
  return smallestOffset(attention.empty() ? leaves : attention);
}

void require(bool condition, const std::string& message) {
  if (!condition) stopOnProgrammingError(message);
}

}  // namespace

KVCacheStorage::KVCacheStorage(KVCacheArray cache, KVCachePlan plan, std::optional<std::int64_t> processedTokenCount)
    : cache_(std::move(cache)),
      plan_(std::move(plan)),
      processedTokenCount_(processedTokenCount ? *processedTokenCount : inferredProcessedTokenCount(cache_)) {}

void KVCacheStorage::requireNoOpenRound(const char* operation) const {
  require(!openRound_, std::string("A KV-cache storage cannot ") + operation + " while a speculative round is open");
}

void KVCacheStorage::requireFollows(const KVCachePlan& plan) const {
  require(plan == plan_, "A KV-cache plan was applied to a storage that follows another plan");
  requireNoOpenRound("apply its plan");
}

void KVCacheStorage::addProcessed(std::int64_t count) {
  require(!__builtin_add_overflow(processedTokenCount_, count, &processedTokenCount_),
          "A KV-cache storage's processed-token count overflowed");
}

void KVCacheStorage::replace(KVCacheArray cache) {
  requireNoOpenRound("change its caches");
  cache_ = std::move(cache);
  lastRound_.reset();
  isApplicationTerminal_ = false;
}

std::unique_ptr<KVCacheStorage> KVCacheStorage::copy() const {
  requireNoOpenRound("be copied");
  KVCacheArray copies;
  for (const auto& cache : cache_) copies.push_back(cache->copy());
  auto storage = std::make_unique<KVCacheStorage>(std::move(copies), plan_, processedTokenCount_);
  storage->isApplicationTerminal_ = isApplicationTerminal_;
  return storage;
}

std::int64_t KVCacheStorage::trim(std::int64_t count) {
  require(count >= 0, "A KV-cache storage cannot trim a negative count");
  requireNoOpenRound("be trimmed");
  const std::int64_t removed = trimPromptCache(cache_, count);
  require(removed <= processedTokenCount_, "A KV-cache storage trimmed more positions than it processed");
  lastRound_.reset();
  processedTokenCount_ -= removed;
  return removed;
}

std::int64_t KVCacheStorage::rewindSpeculative(std::int64_t count) {
  require(count >= 0, "A KV-cache storage cannot rewind a negative count");
  const std::int64_t rewound = rewindSpeculativePromptCache(cache_, count);
  require(rewound <= processedTokenCount_, "A KV-cache storage rewound more positions than it processed");
  processedTokenCount_ -= rewound;
  return rewound;
}

void KVCacheStorage::commitProcessedTokens(std::int64_t count) {
  require(count >= 0, "A KV-cache storage cannot commit a negative count");
  lastRound_.reset();
  addProcessed(count);
}

std::int64_t KVCacheStorage::emittedLength(std::int64_t index) const {
  if (index >= 0 && index < static_cast<std::int64_t>(cache_.size())) {
    const auto bound = cache_[static_cast<std::size_t>(index)]->maxSize();
    if (bound && *bound < processedTokenCount_) return *bound;
  }
  return processedTokenCount_;
}

bool KVCacheStorage::nativeAttentionOffsetsAreAligned() const {
  const auto attention = attentionLeaves(KVCacheTree::leaves(cache_));
  return std::all_of(attention.begin(), attention.end(),
                     [&](const auto& leaf) { return leaf.cache->offset() == processedTokenCount_; });
}

std::shared_ptr<KVCacheRound> KVCacheStorage::beginRound(std::int64_t maximumPositions) {
  requireNoOpenRound("open a second round");
  std::vector<std::shared_ptr<KVCacheRoundStrategy>> strategies;
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    const auto& cache = cache_[i];
    const auto slot = static_cast<std::int64_t>(i);
    if (dynamic_cast<const AuxiliaryKVCache*>(cache.get())) {
      if (!cache->isTrimmableAfter(maximumPositions)) return nullptr;
      strategies.push_back(std::make_shared<AppendOnlyRoundStrategy>(slot, cache));
      continue;
    }
    if (dynamic_cast<const CacheList*>(cache.get())) return nullptr;
    switch (KVCacheLeaf{{slot}, cache}.kind()) {
      case KVCacheLeaf::Kind::stateSpace:
        return nullptr;
      case KVCacheLeaf::Kind::rotating:
        strategies.push_back(
            std::make_shared<RotatingRoundStrategy>(slot, std::static_pointer_cast<RotatingKVCache>(cache)));
        break;
      default:
        if (!cache->isTrimmableAfter(maximumPositions)) return nullptr;
        strategies.push_back(std::make_shared<AppendOnlyRoundStrategy>(slot, cache));
    }
  }
  lastRound_.reset();
  openRound_ = std::shared_ptr<KVCacheRound>(new KVCacheRound(std::move(strategies), maximumPositions));
  return openRound_;
}

KVCacheRoundCommit KVCacheStorage::commit(const std::shared_ptr<KVCacheRound>& round, std::int64_t retaining) {
  require(round && round == openRound_, "Only the open speculative round of a KV-cache storage can be committed");
  const auto& strategies = round->strategies();
  const std::int64_t written = strategies.empty() ? 0 : strategies.front()->writtenPositions();
  require(retaining >= 0 && retaining <= written, "A speculative round must keep between 0 and its written positions");
  std::vector<LeafRewind> leaves;
  for (const auto& strategy : strategies) {
    leaves.push_back(LeafRewind{strategy->slot(), strategy->makeRestorePoint(retaining)});
    strategy->commit(retaining);
  }
  addProcessed(retaining);
  openRound_.reset();
  const bool restorable = std::any_of(leaves.begin(), leaves.end(), [](const auto& leaf) { return leaf.point; });
  if (restorable) {
    lastRound_ = CompletedRound{retaining, std::move(leaves)};
  } else {
    lastRound_.reset();
  }
  KVCacheRoundCommit result{retaining, written - retaining, {}};
  for (const auto& strategy : strategies) result.emittedLengths.push_back(strategy->emittedLength());
  return result;
}

std::int64_t KVCacheStorage::rewindLastRound(std::int64_t count) {
  require(count >= 0, "A KV-cache storage cannot rewind a negative count");
  requireNoOpenRound("rewind its last round");
  if (count == 0) return 0;
  if (!lastRound_) return trim(count);
  const std::int64_t committed = lastRound_->committedPositions;
  if (committed < 1) return 0;
  const std::int64_t taken = std::min(committed, count);
  const auto usable = [&](const LeafRewind& leaf) {
    if (leaf.slot < 0 || leaf.slot >= static_cast<std::int64_t>(cache_.size())) return false;
    const KVCache& cache = *cache_[static_cast<std::size_t>(leaf.slot)];
    return leaf.point ? leaf.point->canRestore(cache) : cache.isTrimmable();
  };
  if (!std::all_of(lastRound_->leaves.begin(), lastRound_->leaves.end(), usable)) return trim(count);
  for (const auto& leaf : lastRound_->leaves) {
    KVCache& cache = *cache_[static_cast<std::size_t>(leaf.slot)];
    if (leaf.point) {
      leaf.point->restore(cache, committed - taken);
    } else {
      require(cache.trim(taken) == taken, "A trimmable cache removed fewer positions than a rewind asked");
    }
  }
  processedTokenCount_ -= taken;
  lastRound_.reset();
  return taken;
}

// The plan's operations, kept here beside the storage state they update.

void KVCachePlan::apply(KVCacheArray& caches) const {
  if (configuration_) convertForStrategy(caches, configuration_->strategy);
}

void KVCachePlan::apply(KVCacheStorage& storage) const {
  storage.requireFollows(*this);
  if (storage.isApplicationTerminal_) return;
  if (!configuration_) {
    storage.isApplicationTerminal_ = true;
    return;
  }
  const bool terminal = convertForStrategy(storage.cache_, configuration_->strategy);
  storage.lastRound_.reset();
  storage.isApplicationTerminal_ = terminal;
}

std::optional<KVCacheApplicationResult> KVCachePlan::applyAndValidate(KVCacheArray& caches) const {
  if (!configuration_) return std::nullopt;
  return applyKVCacheConfigurationValidated(caches, *configuration_).result;
}

std::optional<KVCacheApplicationResult> KVCachePlan::applyAndValidate(KVCacheStorage& storage) const {
  storage.requireFollows(*this);
  if (storage.isApplicationTerminal_) return std::nullopt;
  if (!configuration_) {
    storage.isApplicationTerminal_ = true;
    return std::nullopt;
  }
  auto application = applyKVCacheConfigurationValidated(storage.cache_, *configuration_);
  storage.lastRound_.reset();
  storage.isApplicationTerminal_ = application.isTerminal;
  return std::move(application.result);
}

const KVCacheArray& KVCachePlan::validated(const KVCacheArray& caches) const {
  if (configuration_) validateKVCacheCompatibility(caches, *configuration_);
  return caches;
}

KVCacheStorage& KVCachePlan::validated(KVCacheStorage& storage) const {
  storage.requireFollows(*this);
  validated(storage.cache_);
  storage.replace(storage.cache_);
  return storage;
}

std::optional<KVCacheRuntimeReport> KVCachePlan::report(const KVCacheArray& caches) const {
  if (!configuration_) return std::nullopt;
  return kvCacheRuntimeReport(caches, *configuration_);
}

std::optional<KVCacheRuntimeReport> KVCachePlan::report(const KVCacheStorage& storage) const {
  auto result = report(storage.cache_);
  if (result) result->processedTokenCount = storage.processedTokenCount_;
  return result;
}

}  // namespace zizezuderar
