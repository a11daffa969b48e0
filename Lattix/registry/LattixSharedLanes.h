// The lanes whose documents and groups every reader may read. (The lane id
// "public", publicAccessLane(), is declared with the lane resolver.)
//
// LattixSharedLanes::current is set once by the service's start-up, before
// serving, to the lanes of the apps every app shares; readers copy it and
// pass the copy to the registry's visibility queries. It is replaced and
// read as a whole, each time under its lock; any thread may call both.
#pragma once

#include "Kyr/records/LaneID.h"

#include <set>

namespace lattix {

class LattixSharedLanes {
 public:
  LattixSharedLanes() = delete;

  static std::set<kyr::LaneID> current();
  static void setCurrent(std::set<kyr::LaneID> lanes);
};

}  // namespace lattix
