#include "Lattix/registry/LattixSharedLanes.h"

#include <mutex>

namespace lattix {
namespace {

// The one process-wide registry of shared lanes.
struct SharedLanes {
  std::mutex lock;
  std::set<kyr::LaneID> current;
};

SharedLanes& sharedLanes() {
  static SharedLanes lanes;
  return lanes;
}

}  // namespace

std::set<kyr::LaneID> LattixSharedLanes::current() {
  auto& lanes = sharedLanes();
  std::lock_guard guard(lanes.lock);
  return lanes.current;
}

void LattixSharedLanes::setCurrent(std::set<kyr::LaneID> newLanes) {
  auto& lanes = sharedLanes();
  std::lock_guard guard(lanes.lock);
  lanes.current = std::move(newLanes);
}

}  // namespace lattix
