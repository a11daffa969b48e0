// The store's part of a partition search: which documents the caller's
// request may reach in one registry snapshot. A pure function of its inputs
// (the shared lanes are read once, when the scope is made); the scope keeps
// what its expansion pool needs, so it outlives the snapshot it came from.
#pragma once

#include "Lattix/index/PartitionTable.h"
#include "Lattix/records/DatabaseRequest.h"
#include "Lattix/registry/LattixRegistry.h"

namespace lattix {

// Candidates by the request's scope (global: the available documents and
// the owner's; named groups; one group; otherwise the owner's), kept within
// what the request's lane may see; the graph expansion may add the owner's
// and the available documents within the lane and the named groups.
PartitionTable::SearchScope searchScope(const LattixRegistry& registry, const DatabaseRequest& request);

}  // namespace lattix
