// The recap ledger's entries in memory, per conversation partner (an owner
// within one app): newest first, at most 12, visible only once the stored
// ledger has been merged in (hydrated) or the partner's recap was
// cleared. An epoch, changed only by clearing, lets a recording or a fetch
// that ran while the recap was cleared find out and drop its late result.
//
// Thread-safe: every operation is one short critical section under the
// store's lock. Slots are never removed; the store lives as long as the
// service.
#pragma once

#include "Quib/memory/RecapLedgerText.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quib {

// Whose recap: the lower-cased owner id and the calling app.
struct RecapKey {
  std::string ownerId;
  std::optional<kyr::KyrApp> app;

  friend auto operator<=>(const RecapKey& a, const RecapKey& b) {
    const auto appName = [](const RecapKey& key) {
      return key.app ? std::optional<std::string>(key.app->rawValue()) : std::nullopt;
    };
    if (auto order = a.ownerId <=> b.ownerId; order != 0) return order;
    return appName(a) <=> appName(b);
  }
  friend bool operator==(const RecapKey& a, const RecapKey& b) { return (a <=> b) == 0; }
};

class RecapStore {
 public:
  struct Hydration {
    // Whether the caller is to fetch the stored ledger.
    bool start = false;
    std::uint64_t epoch = 0;
  };

  // The entries once hydrated; nothing before.
  std::optional<std::vector<RecapEntry>> entries(const RecapKey& key) const;
  // The key's current epoch.
  std::uint64_t epoch(const RecapKey& key) const;
  // Starts a fetch unless the key is hydrated or one is running.
  Hydration beginHydration(const RecapKey& key);
  // Ends a fetch: a fetched ledger of the same epoch is merged in (after
  // the entries held) and the key becomes hydrated; a failed fetch leaves
  // it unhydrated.
  void finishHydration(const RecapKey& key, std::uint64_t epoch, const std::optional<std::vector<RecapEntry>>& fetched);
  // Adds the entry unless the key was cleared since `epoch`.
  bool prepend(const RecapEntry& entry, const RecapKey& key, std::uint64_t epoch);
  // Forgets the entries; the key counts as hydrated (nothing to fetch).
  void clear(const RecapKey& key);

 private:
  struct Slot {
    std::vector<RecapEntry> entries;
    bool hydrated = false;
    bool hydrating = false;
    std::uint64_t epoch = 0;
  };

  mutable std::mutex lock_;
  std::map<RecapKey, Slot> slots_;
};

}  // namespace quib
