#include "tokenizers/models/MergeTable.h"

namespace tokenizers::models {
namespace {

std::size_t capacityFor(std::size_t entries) {
  std::size_t capacity = 16;
  while (capacity < entries * 2) capacity *= 2;  // at most half full
  return capacity;
}

std::uint64_t mix(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  return key;
}

}  // namespace

MergeTable::MergeTable(std::size_t expectedSize) : slots_(capacityFor(expectedSize)) {}

std::size_t MergeTable::slotOf(std::uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = mix(key) & mask;
  while (slots_[slot].used && slots_[slot].key != key) slot = (slot + 1) & mask;
  return slot;
}

void MergeTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.size() * 2, Slot{});
  for (const Slot& slot : old) {
    if (slot.used) slots_[slotOf(slot.key)] = slot;
  }
}

void MergeTable::insert(TokenId left, TokenId right, Merge merge) {
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::uint64_t key = keyOf(left, right);
  Slot& slot = slots_[slotOf(key)];
  if (!slot.used) ++size_;
  slot = {key, merge, true};
}

const MergeTable::Merge* MergeTable::find(TokenId left, TokenId right) const {
  const Slot& slot = slots_[slotOf(keyOf(left, right))];
  return slot.used ? &slot.merge : nullptr;
}

}  // namespace tokenizers::models
