// A lane's counts as the lattix.v1 messages carry them: its id and its
// document, group, owner, entity and relationship counts (its top entities
// stay on the node). Pure function.
#pragma once

#include "Lattix/store/stats/LaneStats.h"
#include "proto/lattix/v1/update.pb.h"

namespace lattix {

v1::LattixLaneStats laneStatsMessage(const LaneStats& stats);

}  // namespace lattix
