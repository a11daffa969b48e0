// ChunkedKVCache: a simple cache that can drop positions from the front of
// its buffers beyond a chunk size while its offset (and with it the rotary
// position) keeps counting every token seen.
//
// The buffer index of absolute position p is p − startPosition; the owner
// calls maybeTrimFront() when it wants the chunk bound enforced (update never
// does). Stored form: class name "ChunkedKVCache"; the simple cache's state;
// metaState [chunkSize or "None", startPosition].
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZIZEZUderar/cache/KVCacheSimple.h"

namespace zizezuderar {

class ChunkedKVCache : public KVCacheSimple {
 public:
  static constexpr const char* kSerializedClassName = "ChunkedKVCache";

  explicit ChunkedKVCache(std::optional<std::int64_t> chunkSize) : chunkSize_(chunkSize) {}

  std::string typeName() const override { return "ChunkedKVCache"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
  /// Throws KVCacheError for a malformed shape or non-integer metadata.
  static std::shared_ptr<KVCache> restore(const std::vector<nd::Array>& state,
                                          const std::vector<std::string>& metaState);

  /// Returns the valid positions [B, H, offset − startPosition, D].
  KeyValues update(const nd::Array& keys, const nd::Array& values) override;
  std::optional<KeyValues> currentKeyValues() const override;
  std::vector<std::string> metaState() const override;
  /// REQUIRES: exactly two texts.
  void setMetaState(std::vector<std::string> metaState) override;
  /// Removes min(count, offset − startPosition) positions from the end.
  std::int64_t trim(std::int64_t count) override;
  std::shared_ptr<KVCache> copy() const override;

  /// Keeps at most chunkSize positions at the end of the buffers.
  void maybeTrimFront();

  std::optional<std::int64_t> chunkSize() const noexcept { return chunkSize_; }
  void setChunkSize(std::optional<std::int64_t> chunkSize) { chunkSize_ = chunkSize; }
  std::int64_t startPosition() const noexcept { return startPosition_; }
  void setStartPosition(std::int64_t startPosition) { startPosition_ = startPosition; }

 private:
  std::optional<std::int64_t> chunkSize_;
  std::int64_t startPosition_ = 0;
};

}  // namespace zizezuderar
