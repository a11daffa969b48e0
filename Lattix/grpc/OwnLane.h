// The lane a write works in. A write must name a lane of the caller's own:
// the stack itself and public readers have none.
#pragma once

#include "Lattix/lanes/LaneResolver.h"

namespace lattix {

// The caller's lane for a write: the unscoped lane on an open stack, the
// app's lane otherwise. Throws the resolver's RpcError unchanged, and
// RpcError FAILED_PRECONDITION "the stack identity has no lane of its own:
// file as an app" for the whole stack and for the public-access lane.
kyr::LaneID ownLane(const LaneResolver& resolver, const LaneCaller& caller);

// The lane a read works in: the scope's lane, or the unscoped lane for the
// whole stack.
kyr::LaneID readLane(const LaneScope& scope);

}  // namespace lattix
