#include "ZIZEZUderar/cacheplan/KVCacheStatus.h"

#include <algorithm>

#include "ZIZEZUderar/cache/AttentionCacheInterfaces.h"
#include "ZIZEZUderar/cache/KVCacheTree.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"

namespace zizezuderar {
namespace {

using Status = KVCacheLayerStatus;
using Kind = KVCacheLeaf::Kind;

const KVCacheConfiguration& orDefault(const std::optional<KVCacheConfiguration>& configuration) {
  static const KVCacheConfiguration defaultConfiguration;
  return configuration ? *configuration : defaultConfiguration;
}

// The head sizes of a plain leaf's keys and values; absent while it holds
// no buffers.
std::optional<std::pair<std::int64_t, std::int64_t>> headSizes(const KVCache& cache) {
  const auto inner = cache.innerState();
  if (inner.size() < 2) return std::nullopt;
  return std::make_pair(inner[0].dim(3), inner[1].dim(3));
}

std::optional<bool> simpleLeafSupports(const KVCacheLeaf& leaf, const KVCacheConfiguration& configuration,
                                       const std::set<KVCachePath>& protectedPaths) {
  const auto& storage = configuration.strategy.storage;
  if (configuration.strategy.isFullPrecision()) return true;
  const auto sizes = headSizes(*leaf.cache);
  if (const auto* affine = std::get_if<AffineKVCacheConfiguration>(&storage)) {
    return !sizes || resolvedKVQuantizationGroupSize(affine->groupSize, sizes->first, sizes->second).has_value();
  }
  if (std::holds_alternative<TurboQuantKVCacheConfiguration>(storage)) {
    // Only the boundary leaves can be converted here (to 8-bit affine).
    if (!protectedPaths.contains(leaf.path)) return false;
    return !sizes || resolvedKVQuantizationGroupSize(64, sizes->first, sizes->second).has_value();
  }
  return false;
}

Status::CapacitySource capacitySourceOf(const KVCache& cache) {
  if (const auto* rotating = dynamic_cast<const RotatingKVCache*>(&cache)) {
    return rotating->capacityOrigin() == CapacityOrigin::requested ? Status::CapacitySource::requested
                                                                   : Status::CapacitySource::modelDefined;
  }
  return cache.maxSize() ? Status::CapacitySource::implementationDefined : Status::CapacitySource::unbounded;
}

std::int64_t memoryBytesOf(const KVCache& cache) {
  std::int64_t bytes = 0;
  for (const auto& array : cache.innerState()) bytes += static_cast<std::int64_t>(array.nbytes());
  return bytes;
}

}  // namespace

std::int64_t KVCacheLayerCounts::compressed(const std::vector<KVCacheLayerStatus>& layers) {
  return std::count_if(layers.begin(), layers.end(), [](const auto& layer) {
    return layer.state == Status::State::active && layer.resolvedStrategy != KVCacheStrategyIdentifier::fullPrecision();
  });
}

std::int64_t KVCacheLayerCounts::inState(const std::vector<KVCacheLayerStatus>& layers,
                                         KVCacheLayerStatus::State state) {
  return std::count_if(layers.begin(), layers.end(), [&](const auto& layer) { return layer.state == state; });
}

std::optional<bool> leafSupports(const KVCacheLeaf& leaf, const KVCacheConfiguration& configuration,
                                 const std::set<KVCachePath>& protectedPaths) {
  const KVCacheStrategyIdentifier requested = configuration.strategy.identifier();
  switch (leaf.kind()) {
    case Kind::stateSpace:
      return std::nullopt;
    case Kind::rotating:
    case Kind::other:
      return requested == KVCacheStrategyIdentifier::fullPrecision();
    case Kind::turboQuant:
      return requested == KVCacheStrategyIdentifier::turboQuant();
    case Kind::varianceNormalized:
      return requested == KVCacheStrategyIdentifier::varianceNormalized();
    case Kind::quantized:
      if (requested == KVCacheStrategyIdentifier::affine()) return true;
      if (requested == KVCacheStrategyIdentifier::turboQuant()) return protectedPaths.contains(leaf.path);
      return false;
    case Kind::simple:
      return simpleLeafSupports(leaf, configuration, protectedPaths);
  }
  return false;
}

KVCacheLayerStatus runtimeLayerStatus(const KVCacheLeaf& leaf, const KVCacheConfiguration& configuration,
                                      const std::set<KVCachePath>& protectedPaths) {
  using State = Status::State;
  using Reason = Status::Reason;
  const KVCacheStrategyIdentifier requested = configuration.strategy.identifier();
  const bool fullPrecision = requested == KVCacheStrategyIdentifier::fullPrecision();
  Status status{leaf.path, CacheLayerKind::of(*leaf.cache), capacitySourceOf(*leaf.cache), State::skipped,
                std::nullopt, Reason::unsupportedShape, memoryBytesOf(*leaf.cache)};
  const auto set = [&](State state, std::optional<Reason> reason, std::optional<KVCacheStrategyIdentifier> resolved) {
    status.state = state;
    status.reason = reason;
    status.resolvedStrategy = std::move(resolved);
  };
  switch (leaf.kind()) {
    case Kind::stateSpace:
      status.capacitySource.reset();
      set(State::notApplicable, Reason::nonAttentionState, std::nullopt);
      break;
    case Kind::rotating:
      if (fullPrecision) {
        set(State::active, std::nullopt, requested);
      } else {
        set(State::skipped, Reason::slidingWindow, KVCacheStrategyIdentifier::fullPrecision());
      }
      break;
    case Kind::simple:
      if (fullPrecision) {
        set(State::active, std::nullopt, requested);
      } else if (leafSupports(leaf, configuration, protectedPaths) != true ||
                 leaf.cache->offset() > configuration.strategy.compressionStart()) {
        set(State::skipped, Reason::unsupportedShape, KVCacheStrategyIdentifier::fullPrecision());
      } else {
        set(State::pending, Reason::awaitingCompressionStart, KVCacheStrategyIdentifier::fullPrecision());
      }
      break;
    case Kind::quantized:
      if (requested == KVCacheStrategyIdentifier::affine()) {
        set(State::active, std::nullopt, KVCacheStrategyIdentifier::affine());
      } else if (requested == KVCacheStrategyIdentifier::turboQuant() && protectedPaths.contains(leaf.path)) {
        set(State::active, Reason::boundaryProtection, KVCacheStrategyIdentifier::affine());
      } else {
        set(State::skipped, Reason::differentStrategy, KVCacheStrategyIdentifier::affine());
      }
      break;
    case Kind::turboQuant:
      if (requested != KVCacheStrategyIdentifier::turboQuant()) {
        set(State::skipped, Reason::differentStrategy, KVCacheStrategyIdentifier::turboQuant());
      } else if (dynamic_cast<const DeferredCompressionKVCache&>(*leaf.cache).isCompressed()) {
        set(State::active, std::nullopt, KVCacheStrategyIdentifier::turboQuant());
      } else {
        set(State::pending, Reason::awaitingCompressionStart, KVCacheStrategyIdentifier::turboQuant());
      }
      break;
    case Kind::varianceNormalized:
      if (requested == KVCacheStrategyIdentifier::varianceNormalized()) {
        set(State::active, std::nullopt, requested);
      } else {
        set(State::skipped, Reason::differentStrategy, KVCacheStrategyIdentifier::varianceNormalized());
      }
      break;
    case Kind::other:
      set(State::skipped, Reason::unsupportedShape, std::nullopt);
      break;
  }
  return status;
}

std::set<KVCachePath> protectedPathsFor(const std::vector<KVCacheLeaf>& leaves,
                                        const KVCacheConfiguration& configuration) {
  const auto* turbo = std::get_if<TurboQuantKVCacheConfiguration>(&configuration.strategy.storage);
  if (!turbo) return {};
  return KVCacheTree::turboQuantProtectedPaths(leaves, turbo->keyPrecision.bitWidth, turbo->valuePrecision.bitWidth);
}

std::vector<KVCacheLayerStatus> kvCacheLayerStatuses(const KVCacheArray& cache,
                                                     const std::optional<KVCacheConfiguration>& configuration) {
  const KVCacheConfiguration& used = orDefault(configuration);
  const auto leaves = KVCacheTree::leaves(cache);
  const auto protectedPaths = protectedPathsFor(leaves, used);
  std::vector<KVCacheLayerStatus> statuses;
  for (const auto& leaf : leaves) statuses.push_back(runtimeLayerStatus(leaf, used, protectedPaths));
  return statuses;
}

KVCacheRuntimeReport kvCacheRuntimeReport(const KVCacheArray& cache, const KVCacheConfiguration& configuration) {
  return KVCacheRuntimeReport{configuration, kvCacheLayerStatuses(cache, configuration), std::nullopt};
}

KVCacheStatus::KVCacheStatus(const KVCacheArray& cache, const std::optional<KVCacheConfiguration>& configuration,
                             Phase phase, std::optional<std::int64_t> processedTokenCount)
    : KVCacheStatus(cache, KVCachePlan(configuration, KVCacheRequestSource::typed), phase, processedTokenCount) {}

KVCacheStatus::KVCacheStatus(const KVCacheArray& cache, const KVCachePlan& plan, Phase phase,
                             std::optional<std::int64_t> processedTokenCount)
    : phase_(phase),
      configuration_(plan.configuration()),
      requestSource_(plan.requestSource()),
      layers_(kvCacheLayerStatuses(cache, plan.configuration())),
      processedTokenCount_(processedTokenCount) {
  if (!configuration_ || !configuration_->capacity) return;
  const auto& capacity = *configuration_->capacity;
  for (const auto& layer : layers_) {
    if (!layer.kind.isAttention()) continue;
    bool realised = false;
    if (requestSource_ == RequestSource::typed) {
      if (layer.capacitySource == Status::CapacitySource::modelDefined) continue;
      realised = layer.kind == CacheLayerKind::rotatingAttention(capacity.maxTokens, capacity.preservedPrefixTokens) &&
                 layer.capacitySource == Status::CapacitySource::requested;
    } else {
      const auto bound = layer.kind.attentionMaxSize();
      realised = bound && *bound <= capacity.maxTokens;
    }
    (realised ? applied_ : unapplied_) += 1;
  }
  if (applied_ + unapplied_ == 0) {
    disposition_ = CapacityDisposition::unsupported;
  } else if (unapplied_ == 0) {
    disposition_ = CapacityDisposition::fullyApplied;
  } else if (applied_ == 0) {
    disposition_ = CapacityDisposition::ignored;
  } else {
    disposition_ = CapacityDisposition::partiallyApplied;
  }
}

bool KVCacheStatus::isHybrid() const {
  const bool attention = std::any_of(layers_.begin(), layers_.end(), [](const auto& l) { return l.kind.isAttention(); });
  const bool state =
      std::any_of(layers_.begin(), layers_.end(), [](const auto& l) { return l.kind.containsStateSpace(); });
  return attention && state;
}

std::vector<std::optional<std::int64_t>> KVCacheStatus::attentionMaxSizes() const {
  std::vector<std::optional<std::int64_t>> sizes;
  for (const auto& layer : layers_) sizes.push_back(layer.kind.attentionMaxSize());
  return sizes;
}

std::optional<KVCacheStrategyIdentifier> KVCacheStatus::requestedStrategy() const {
  if (!configuration_) return std::nullopt;
  return configuration_->strategy.identifier();
}

std::int64_t KVCacheStatus::memoryBytes() const {
  std::int64_t total = 0;
  for (const auto& layer : layers_) total += layer.memoryBytes;
  return total;
}

}  // namespace zizezuderar
