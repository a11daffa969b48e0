// The last lane statistics the database computed, kept against the version
// counters of the table and registry mutators: a lookup answers from it
// while neither counter moved, or while it is less than five seconds old;
// otherwise it recomputes from the snapshots it is given.
//
// Thread-safe: the cache's lock is held from the check to the storing of a
// new result, so one computation never runs twice at once. The values are
// snapshots, so computing never blocks writers.
#pragma once

#include "Lattix/graph/GraphStore.h"
#include "Lattix/registry/LattixRegistry.h"
#include "Lattix/store/stats/LaneStats.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace lattix {

class LaneStatsCache {
 public:
  struct Key {
    std::uint64_t table = 0;
    std::uint64_t registry = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };

  struct Totals {
    LaneStats total;
    std::map<kyr::LaneID, LaneStats> byLane;
  };

  // What a lookup works from: the counters and the current snapshots (any
  // may be absent: not loaded yet).
  struct Inputs {
    Key key;
    std::optional<LattixRegistry> registry;
    std::optional<std::size_t> indexedDocuments;  // keys of the partition table
    std::optional<GraphStore> graph;
  };

  using Clock = std::chrono::system_clock;

  explicit LaneStatsCache(std::chrono::duration<double> debounce = std::chrono::seconds(5)) : debounce_(debounce) {}

  Totals lookup(const Inputs& inputs, Clock::time_point now);
  std::int64_t passes() const;

  static Totals compute(const std::optional<LattixRegistry>& registry, std::optional<std::size_t> indexedDocuments,
                        const std::optional<GraphStore>& graph);

 private:
  struct Computed {
    Key key;
    Clock::time_point at;
    Totals totals;
  };

  mutable std::mutex lock_;
  std::optional<Computed> computed_;
  std::int64_t passes_ = 0;
  std::chrono::duration<double> debounce_;
};

}  // namespace lattix
