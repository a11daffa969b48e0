// The translations of the Search RPC between its wire messages and the
// store's values: the store request a search request asks for, and the
// result and trace messages of what the store found. Pure functions.
#pragma once

#include "Lattix/index/GraphSearchTrace.h"
#include "Lattix/index/Partition.h"
#include "Lattix/records/DocumentReference.h"
#include "Lattix/records/DatabaseRequest.h"
#include "proto/lattix/v1/query.pb.h"

#include <optional>
#include <string>

namespace lattix {

// The store request of `request` in `lane`: its owner; one group per group
// id (owned by the request's owner); its entities; the global scope for
// exactly "global", else personal; the media type ("image" and "code" give
// theirs, any other non-empty text gives text, the empty text none); topK
// when positive; `aggregate` as sent.
DatabaseRequest searchStoreRequest(const v1::LattixSearchRequest& request, const kyr::LaneID& lane);

// One ranked partition on the wire, for the node `lattixId`. `header`, when
// given, fills the name, group, metadata and the partition's own address
// (set only when it differs from its document's).
v1::LattixPartitionResult partitionResult(const std::string& lattixId, float score, const Partition& partition,
                                          const std::optional<DocumentHeader>& header);

v1::LattixGraphTrace traceMessage(const GraphSearchTrace& trace);

}  // namespace lattix
