#include "Quib/memory/RecapStore.h"

namespace quib {
namespace {

std::vector<RecapEntry> capped(std::vector<RecapEntry> entries) {
  if (entries.size() > kRecapEntriesKept) entries.resize(kRecapEntriesKept);
  return entries;
}

}  // namespace

std::optional<std::vector<RecapEntry>> RecapStore::entries(const RecapKey& key) const {
  std::lock_guard guard(lock_);
  const auto slot = slots_.find(key);
  if (slot == slots_.end() || !slot->second.hydrated) return std::nullopt;
  return slot->second.entries;
}

std::uint64_t RecapStore::epoch(const RecapKey& key) const {
  std::lock_guard guard(lock_);
  const auto slot = slots_.find(key);
  return slot == slots_.end() ? 0 : slot->second.epoch;
}

RecapStore::Hydration RecapStore::beginHydration(const RecapKey& key) {
  std::lock_guard guard(lock_);
  auto& slot = slots_[key];
  if (slot.hydrated || slot.hydrating) return {false, slot.epoch};
  slot.hydrating = true;
  return {true, slot.epoch};
}

void RecapStore::finishHydration(const RecapKey& key, std::uint64_t epoch,
                                 const std::optional<std::vector<RecapEntry>>& fetched) {
  std::lock_guard guard(lock_);
  auto& slot = slots_[key];
  if (slot.epoch != epoch) return;
  if (fetched && !slot.hydrated) {
    slot.entries = capped(mergeRecaps(slot.entries, *fetched));
    slot.hydrated = true;
  }
  slot.hydrating = false;
}

bool RecapStore::prepend(const RecapEntry& entry, const RecapKey& key, std::uint64_t epoch) {
  std::lock_guard guard(lock_);
  auto& slot = slots_[key];
  if (slot.epoch != epoch) return false;
  slot.entries = capped(mergeRecaps({entry}, slot.entries));
  return true;
}

void RecapStore::clear(const RecapKey& key) {
  std::lock_guard guard(lock_);
  auto& slot = slots_[key];
  slot.entries.clear();
  slot.hydrated = true;
  slot.hydrating = false;
  ++slot.epoch;
}

}  // namespace quib
