#include "Lattix/command/SharedLanePublication.h"

#include "Lattix/registry/LattixSharedLanes.h"

#include <set>

namespace lattix {

void publishSharedLanes(const kyr::KyrLanes& lanes) {
  std::set<kyr::LaneID> shared;
  for (const auto& app : kyr::KyrLanes::shared()) {
    if (auto id = lanes.id(app)) shared.insert(*id);
  }
  LattixSharedLanes::setCurrent(std::move(shared));
}

}  // namespace lattix
