// The embedding vectors of recent search query texts, so a repeated query
// is not embedded again. Keyed by the exact text; holds at most `capacity`
// texts and drops the first inserted when full (neither a hit nor a
// replacement moves a text back).
//
// Any thread may use it: lookups share the read lock, a store takes the
// write lock for the whole change. No lock is held while a caller embeds.
#pragma once

#include "Lattix/state/LockBoxes.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lattix {

class QueryEmbeddingCache {
 public:
  explicit QueryEmbeddingCache(std::size_t capacity) : capacity_(capacity) {}

  std::optional<std::vector<float>> get(const std::string& text) const;
  // Stores `vector` under `text`; an empty vector is ignored.
  void cache(const std::string& text, std::vector<float> vector);

 private:
  struct Store {
    std::unordered_map<std::string, std::vector<float>> vectors;
    std::deque<std::string> insertionOrder;  // oldest first
  };

  ReadWriteValue<Store> store_;
  const std::size_t capacity_;
};

}  // namespace lattix
