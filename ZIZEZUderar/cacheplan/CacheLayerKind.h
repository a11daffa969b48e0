// CacheLayerKind: the shape of one layer's cache — unbounded or bounded
// attention, rotating attention with a window and a kept prefix, state-space
// state, or a list of child kinds. Built from an existing cache or reported
// by the per-layer factories without allocating; equal case by case and
// payload by payload.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"

namespace zizezuderar {

class CacheLayerKind {
 public:
  enum class Case { attention, rotatingAttention, stateSpace, composite };

  static CacheLayerKind attention(std::optional<std::int64_t> maxSize) {
    return CacheLayerKind(Case::attention, maxSize, 0, {});
  }
  static CacheLayerKind rotatingAttention(std::int64_t maxSize, std::int64_t keep) {
    return CacheLayerKind(Case::rotatingAttention, maxSize, keep, {});
  }
  static CacheLayerKind stateSpace() { return CacheLayerKind(Case::stateSpace, std::nullopt, 0, {}); }
  static CacheLayerKind composite(std::vector<CacheLayerKind> children) {
    return CacheLayerKind(Case::composite, std::nullopt, 0, std::move(children));
  }
  /// The kind of an existing cache: rotating caches by window and keep, Mamba
  /// caches (rewindable convolution ones too) and other arrays caches as
  /// state, lists by their children, anything else as attention bounded by
  /// its maxSize.
  static CacheLayerKind of(const KVCache& cache);

  Case kindCase() const noexcept { return case_; }
  /// attention: optional; rotatingAttention: always present.
  std::optional<std::int64_t> maxSize() const noexcept { return maxSize_; }
  std::int64_t keep() const noexcept { return keep_; }
  const std::vector<CacheLayerKind>& children() const noexcept { return children_; }

  bool isAttention() const;
  bool isBoundedAttention() const;
  /// The largest bound among the attention kinds; absent when none has one.
  std::optional<std::int64_t> attentionMaxSize() const;
  bool containsStateSpace() const;

  bool operator==(const CacheLayerKind&) const = default;

 private:
  CacheLayerKind(Case kindCase, std::optional<std::int64_t> maxSize, std::int64_t keep,
                 std::vector<CacheLayerKind> children)
      : case_(kindCase), maxSize_(maxSize), keep_(keep), children_(std::move(children)) {}

  Case case_;
  std::optional<std::int64_t> maxSize_;
  std::int64_t keep_;
  std::vector<CacheLayerKind> children_;
};

}  // namespace zizezuderar
