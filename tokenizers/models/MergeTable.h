// The merge rules of a byte-pair model: (left id, right id) -> (rank, merged
// id), in an open-addressing table, since lookups sit in the innermost loop
// of encoding and of loading. Immutable after building; thread-safe to read.
#pragma once

#include "tokenizers/Fragment.h"

#include <cstdint>
#include <vector>

namespace tokenizers::models {

class MergeTable {
 public:
  struct Merge {
    std::uint32_t rank;
    TokenId result;
  };

  explicit MergeTable(std::size_t expectedSize = 0);

  // Adds or replaces the rule for the pair.
  void insert(TokenId left, TokenId right, Merge merge);
  const Merge* find(TokenId left, TokenId right) const;

 private:
  struct Slot {
    std::uint64_t key;
    Merge merge;
    bool used;
  };
  static std::uint64_t keyOf(TokenId left, TokenId right) {
    return (static_cast<std::uint64_t>(left) << 32) | static_cast<std::uint32_t>(right);
  }
  std::size_t slotOf(std::uint64_t key) const;
  void grow();

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace tokenizers::models
