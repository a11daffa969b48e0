// KVCache: the state one attention or state-space layer keeps between
// decoding steps, and BaseKVCache, the root class most caches derive from.
//
// Keys and values handed to a cache are [batch, heads, positions, head size];
// axis 2 is the position axis that caches append to, slice and trim. A cache
// hands out views of its buffers, not copies.
//
// Stored form: `state()` (arrays) and `metaState()` (decimal texts) are what a
// prompt-cache file keeps; each class's static `restore(state, metaState)`
// rebuilds a cache from them and throws KVCacheError ("Corrupt prompt cache:
// ...") for malformed data, while assigning malformed data directly through
// setState/setMetaState is a programming error that stops the process.
//
// Threads: caches hold no locks; a cache (and the list holding it) belongs to
// one generation and is used by one task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZIZEZUderar/cache/KVCacheError.h"
#include "ZIZEZUderar/cache/RoPEOffset.h"
#include "array/Array.h"
#include "array/Fast.h"

namespace zizezuderar {

/// The keys and values attention sees.
struct KeyValues {
  nd::Array keys;
  nd::Array values;
};

class KVCache;
/// A model's caches, one per layer (some of them lists of caches).
using KVCacheArray = std::vector<std::shared_ptr<KVCache>>;

class KVCache {
 public:
  KVCache() = default;
  KVCache(const KVCache&) = delete;
  KVCache& operator=(const KVCache&) = delete;
  virtual ~KVCache() = default;

  /// The unqualified name of the cache's class ("KVCacheSimple", ...), for
  /// messages and for lists that name a child without a serialised name.
  virtual std::string typeName() const = 0;

  /// The arrays to evaluate together with a model step: the live buffers,
  /// empty for a cache without buffers.
  virtual std::vector<nd::Array> innerState() const = 0;

  /// Token positions absorbed so far, less those trimmed: the sequence
  /// position of the next token.
  virtual std::int64_t offset() const = 0;
  /// Where the rotary embedding of the next tokens starts.
  virtual RoPEOffset ropeOffset() const { return RoPEOffset::scalar(offset()); }
  /// The most positions the cache keeps; absent when unbounded.
  virtual std::optional<std::int64_t> maxSize() const = 0;
  /// Positions dropped from the front of the sequence so far.
  virtual std::int64_t evictedTokenCount() const { return 0; }

  /// Stores a step's keys [B, H, n, Dk] and values [B, H, n, Dv] and returns
  /// what attention must use.
  virtual KeyValues update(const nd::Array& keys, const nd::Array& values) = 0;

  virtual std::vector<nd::Array> state() const = 0;
  virtual void setState(std::vector<nd::Array> state) = 0;
  /// What attention currently sees; absent when the cache holds nothing.
  virtual std::optional<KeyValues> currentKeyValues() const { return std::nullopt; }
  virtual std::vector<std::string> metaState() const = 0;
  virtual void setMetaState(std::vector<std::string> metaState) = 0;
  /// The class name a prompt-cache file records; absent for a cache that
  /// cannot be saved by name.
  virtual std::optional<std::string> serializedClassName() const { return std::nullopt; }

  virtual bool isTrimmable() const = 0;
  /// The most newest positions trim() can remove now.
  virtual std::int64_t maxTrimCount() const { return isTrimmable() ? offset() : 0; }
  /// Whether the cache is still trimmable after `count` more positions.
  virtual bool isTrimmableAfter(std::int64_t count) const {
    (void)count;
    return isTrimmable();
  }
  /// Removes up to `count` newest positions; returns how many it removed.
  virtual std::int64_t trim(std::int64_t count) = 0;

  /// The attention mask for `n` new positions, asked before the update that
  /// stores them.
  virtual nd::fast::MaskMode makeMask(std::int64_t n, std::optional<std::int64_t> windowSize,
                                      bool returnArray) const = 0;

  /// An independent cache with the same content.
  virtual std::shared_ptr<KVCache> copy() const = 0;

  /// Announce the true length of every sequence of a padded batch before its
  /// prompt runs; finalize() ends that after the prompt.
  virtual void prepare(const std::optional<std::vector<std::int64_t>>& lengths) { (void)lengths; }
  virtual void prepare(const std::optional<nd::Array>& lengths) { (void)lengths; }
  virtual void finalize() {}
};

/// Throws the KVCacheError of a class that has no stored form:
/// "<typeName> cannot be restored from a prompt cache file".
[[noreturn]] void throwNotRestorable(std::string_view typeName);

/// The root class of the caches: one stored field, `offset`, and the base
/// behaviour every cache class starts from. update() and copy() must be given
/// by the subclass (the base ones stop the process).
class BaseKVCache : public KVCache {
 public:
  BaseKVCache() = default;

  std::string typeName() const override { return "BaseKVCache"; }
  /// Always throws: the base class has no stored form.
  static std::shared_ptr<KVCache> restore(const std::vector<nd::Array>& state,
                                          const std::vector<std::string>& metaState);

  std::int64_t offset() const override { return offset_; }
  void setOffset(std::int64_t offset) { offset_ = offset; }

  std::vector<nd::Array> innerState() const override { return {}; }
  std::optional<std::int64_t> maxSize() const override { return std::nullopt; }
  KeyValues update(const nd::Array& keys, const nd::Array& values) override;
  /// Empty; writing an empty list is accepted, anything else stops.
  std::vector<nd::Array> state() const override { return {}; }
  void setState(std::vector<nd::Array> state) override;
  /// One empty placeholder text; writing exactly that back is accepted.
  std::vector<std::string> metaState() const override { return {""}; }
  void setMetaState(std::vector<std::string> metaState) override;
  bool isTrimmable() const override { return false; }
  std::int64_t trim(std::int64_t count) override {
    (void)count;
    return 0;
  }
  /// The base mask rule at the stored offset (see AttentionMask.h).
  nd::fast::MaskMode makeMask(std::int64_t n, std::optional<std::int64_t> windowSize, bool returnArray) const override;
  std::shared_ptr<KVCache> copy() const override;

 private:
  std::int64_t offset_ = 0;
};

/// Runs `body(caches)`. With lengths and a non-empty list, prepare(lengths)
/// is called on every cache first and finalize() on every cache afterwards,
/// also when the body throws (the error then reaches the caller).
template <class Body>
auto withPreparedCache(KVCacheArray& caches, const std::optional<std::vector<std::int64_t>>& lengths, Body&& body)
    -> decltype(body(caches)) {
  if (!lengths || caches.empty()) return body(caches);
  for (auto& cache : caches) cache->prepare(lengths);
  struct Finalizer {
    KVCacheArray& caches;
    ~Finalizer() {
      for (auto& cache : caches) cache->finalize();
    }
  } finalizer{caches};
  return body(caches);
}

/// True for an empty list, otherwise whether every cache is trimmable.
bool canTrimPromptCache(const KVCacheArray& caches);

}  // namespace zizezuderar
