// CacheList: a cache made of child caches, one per sub-block of a layer (for
// example a Mamba cache and an attention cache side by side); the layer
// reaches them by index. Serialising, copying, trimming and preparing go
// through the list to its children; lists may be nested.
//
// The list's own offset is 0 and not maintained; the children keep theirs.
// update() on a list is a programming error (layers update the children).
// Stored form: class name "CacheList"; state every child's state in order;
// metaState [child count, then per child: class name, state count, metaState
// count, the child's metaState texts]. Restore finds each child's class by
// name (restoreCacheFromMetaState).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cache/KVCacheLeaf.h"

namespace zizezuderar {

class CacheList : public BaseKVCache {
 public:
  static constexpr const char* kSerializedClassName = "CacheList";

  explicit CacheList(KVCacheArray caches) : caches_(std::move(caches)) {}

  std::string typeName() const override { return "CacheList"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
  /// Throws KVCacheError for malformed metadata, unknown child classes and
  /// whatever the children's restores throw.
  static std::shared_ptr<KVCache> restore(const std::vector<nd::Array>& state,
                                          const std::vector<std::string>& metaState);

  const KVCacheArray& caches() const noexcept { return caches_; }
  const KVCacheArray& children() const noexcept { return caches_; }
  /// REQUIRES: 0 ≤ index < number of children.
  const std::shared_ptr<KVCache>& operator[](std::int64_t index) const;

  std::int64_t evictedTokenCount() const override;
  std::vector<nd::Array> innerState() const override;
  KeyValues update(const nd::Array& keys, const nd::Array& values) override;
  std::vector<nd::Array> state() const override;
  /// Hands each child as many arrays as its state holds now, in order.
  /// REQUIRES: at least that many arrays.
  void setState(std::vector<nd::Array> state) override;
  std::vector<std::string> metaState() const override;
  /// Has no effect: the metadata is read by restore.
  void setMetaState(std::vector<std::string>) override {}
  bool isTrimmable() const override { return isTrimmableAfter(0); }
  std::int64_t maxTrimCount() const override;
  bool isTrimmableAfter(std::int64_t count) const override;
  /// Trims every child by `count` unless a rewindable convolution child
  /// cannot take that many back (then nothing changes and 0 is returned);
  /// returns the last child's count.
  std::int64_t trim(std::int64_t count) override;
  std::shared_ptr<KVCache> copy() const override;
  void prepare(const std::optional<std::vector<std::int64_t>>& lengths) override;
  void prepare(const std::optional<nd::Array>& lengths) override;
  void finalize() override;

  /// Replaces every child that is not a list by transform(child); nested
  /// lists stay in place and are mapped recursively.
  void mapChildren(const std::function<std::shared_ptr<KVCache>(const std::shared_ptr<KVCache>&)>& transform);
  /// Replaces, in place, every leaf below this list (whose own path is
  /// `path`) by transform(leaf); nested lists stay the same objects and
  /// auxiliary caches are left alone.
  void rewriteLeaves(const KVCachePath& path,
                     const std::function<std::shared_ptr<KVCache>(const KVCacheLeaf&)>& transform);

 private:
  KVCacheArray caches_;
};

/// A cache of the named class rebuilt by that class's restore; throws
/// KVCacheError "Unknown cache class: <name>. Register custom cache types
/// with registerKVCacheType(_:)." for a name no class answers to.
std::shared_ptr<KVCache> restoreCacheFromMetaState(const std::string& className, const std::vector<nd::Array>& state,
                                                   const std::vector<std::string>& metaState);

}  // namespace zizezuderar
