// The lane a route works in for the caller the gate let in.
//
// On a shared stack the gate lets a request through without an identity
// only as a public search read; every route that reaches here refuses such
// a caller with 401 "Missing or wrong X-Morvane-Secret" rather than give it
// the unscoped lane, which sees and changes the whole node.
#pragma once

#include "Kyr/records/LaneID.h"
#include "Lattix/lanes/LaneResolver.h"
#include "http/server/Context.h"

namespace lattix {

// On an open stack the unscoped lane. On a shared stack: an app's lane
// (the resolver's errors pass through, answered 500); the stack itself
// reads unscoped.
kyr::LaneID readLane(const kyr::StackMode& stack, const LaneResolver& resolver, const http::server::Context& context);

// The lane the caller may change things in: as readLane, but on a shared
// stack the stack itself (and the public lane) is refused with 403 "the
// stack identity has no lane of its own: file as an app".
kyr::LaneID writeLane(const kyr::StackMode& stack, const LaneResolver& resolver, const http::server::Context& context);

}  // namespace lattix
