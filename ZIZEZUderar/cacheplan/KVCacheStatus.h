// What a generation's caches realise of a KV-cache configuration, at three
// levels: KVCacheLayerStatus for one cache leaf (is it stored the requested
// way, waiting for its compression start, skipped, or not an attention
// leaf; what bounds it; how many bytes it holds), KVCacheRuntimeReport for
// the leaves of a live cache list, and KVCacheStatus with where the request
// came from, whether the caches are planned or live, and how the requested
// capacity fared.
//
// Building statuses never fails: an absent configuration means the default
// one (no capacity, full precision, at least one layer, no rewind), and a
// leaf of an unknown class is `skipped` / `unsupportedShape`.
//
// This build has no rotation-and-codebook or variance-normalised cache
// class to convert plain leaves into: a plain leaf supports those
// strategies only where it would be kept as an 8-bit affine quantised
// cache (a protected boundary leaf under turbo-quant). Leaves of such
// classes made elsewhere are reported by the interfaces they adopt.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cache/KVCacheLeaf.h"
#include "ZIZEZUderar/cacheplan/CacheLayerKind.h"
#include "ZIZEZUderar/cacheplan/KVCacheConfiguration.h"
#include "ZIZEZUderar/cacheplan/KVCachePlan.h"

namespace zizezuderar {

struct KVCacheLayerStatus {
  enum class State { active, pending, skipped, notApplicable };
  enum class Reason {
    awaitingCompressionStart,
    boundaryProtection,
    slidingWindow,
    unsupportedShape,
    differentStrategy,
    nonAttentionState,
  };
  enum class CapacitySource { unbounded, modelDefined, requested, implementationDefined };

  /// The layer index, then child indices inside cache lists.
  KVCachePath path;
  CacheLayerKind kind;
  /// Absent for state leaves.
  std::optional<CapacitySource> capacitySource;
  State state;
  /// The strategy the leaf's storage has; absent when it has none.
  std::optional<KVCacheStrategyIdentifier> resolvedStrategy;
  std::optional<Reason> reason;
  std::int64_t memoryBytes = 0;

  bool operator==(const KVCacheLayerStatus&) const = default;
};

/// Counts over layer statuses shared by the report and the status.
struct KVCacheLayerCounts {
  /// Active layers whose resolved strategy is not "full-precision".
  static std::int64_t compressed(const std::vector<KVCacheLayerStatus>& layers);
  static std::int64_t inState(const std::vector<KVCacheLayerStatus>& layers, KVCacheLayerStatus::State state);
};

struct KVCacheRuntimeReport {
  KVCacheConfiguration requestedConfiguration;
  std::vector<KVCacheLayerStatus> layers;
  std::optional<std::int64_t> processedTokenCount;

  std::int64_t compressedLayerCount() const { return KVCacheLayerCounts::compressed(layers); }
  std::int64_t pendingLayerCount() const {
    return KVCacheLayerCounts::inState(layers, KVCacheLayerStatus::State::pending);
  }
  std::int64_t skippedLayerCount() const {
    return KVCacheLayerCounts::inState(layers, KVCacheLayerStatus::State::skipped);
  }
  bool operator==(const KVCacheRuntimeReport&) const = default;
};

class KVCacheStatus {
 public:
  enum class Phase { planned, realized };
  using RequestSource = KVCacheRequestSource;
  enum class CapacityDisposition { notRequested, fullyApplied, partiallyApplied, unsupported, ignored };

  /// Statuses under an optional configuration; the source is `typed` when a
  /// configuration is given.
  KVCacheStatus(const KVCacheArray& cache, const std::optional<KVCacheConfiguration>& configuration, Phase phase,
                std::optional<std::int64_t> processedTokenCount);
  /// Statuses under a plan, with the plan's configuration and source.
  KVCacheStatus(const KVCacheArray& cache, const KVCachePlan& plan, Phase phase,
                std::optional<std::int64_t> processedTokenCount);

  Phase phase() const noexcept { return phase_; }
  const std::optional<KVCacheConfiguration>& requestedConfiguration() const noexcept { return configuration_; }
  std::optional<RequestSource> requestSource() const noexcept { return requestSource_; }
  const std::vector<KVCacheLayerStatus>& layers() const noexcept { return layers_; }
  std::optional<std::int64_t> processedTokenCount() const noexcept { return processedTokenCount_; }
  CapacityDisposition capacityDisposition() const noexcept { return disposition_; }
  std::int64_t capacityAppliedLayerCount() const noexcept { return applied_; }
  std::int64_t capacityUnappliedLayerCount() const noexcept { return unapplied_; }

  /// Some layer is attention and some layer holds state.
  bool isHybrid() const;
  std::vector<std::optional<std::int64_t>> attentionMaxSizes() const;
  std::optional<KVCacheStrategyIdentifier> requestedStrategy() const;
  std::int64_t compressedLayerCount() const { return KVCacheLayerCounts::compressed(layers_); }
  std::int64_t pendingLayerCount() const {
    return KVCacheLayerCounts::inState(layers_, KVCacheLayerStatus::State::pending);
  }
  std::int64_t skippedLayerCount() const {
    return KVCacheLayerCounts::inState(layers_, KVCacheLayerStatus::State::skipped);
  }
  std::int64_t memoryBytes() const;

  bool operator==(const KVCacheStatus&) const = default;

 private:
  Phase phase_;
  std::optional<KVCacheConfiguration> configuration_;
  std::optional<RequestSource> requestSource_;
  std::vector<KVCacheLayerStatus> layers_;
  std::optional<std::int64_t> processedTokenCount_;
  CapacityDisposition disposition_ = CapacityDisposition::notRequested;
  std::int64_t applied_ = 0;
  std::int64_t unapplied_ = 0;
};

/// Whether the leaf can hold its data under the configuration; absent for a
/// state leaf, where the question does not arise.
std::optional<bool> leafSupports(const KVCacheLeaf& leaf, const KVCacheConfiguration& configuration,
                                 const std::set<KVCachePath>& protectedPaths);

/// The leaf's status under the configuration.
KVCacheLayerStatus runtimeLayerStatus(const KVCacheLeaf& leaf, const KVCacheConfiguration& configuration,
                                      const std::set<KVCachePath>& protectedPaths);

/// The boundary leaves the turbo-quant strategy keeps 8-bit affine; none
/// for other strategies.
std::set<KVCachePath> protectedPathsFor(const std::vector<KVCacheLeaf>& leaves,
                                        const KVCacheConfiguration& configuration);

/// One status per leaf, in leaf order.
std::vector<KVCacheLayerStatus> kvCacheLayerStatuses(const KVCacheArray& cache,
                                                     const std::optional<KVCacheConfiguration>& configuration);

KVCacheRuntimeReport kvCacheRuntimeReport(const KVCacheArray& cache, const KVCacheConfiguration& configuration);

}  // namespace zizezuderar
