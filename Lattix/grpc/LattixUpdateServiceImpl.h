// The node's lattix.v1.LattixUpdate operations: a group's access, label and
// metadata; a document's access and group; removal of an owner's groups;
// and the node's counts.
//
// Writes work in the caller's own lane (see ownLane); the store checks that
// the owner holds what is changed and that the lane may see it, and a
// refused change is a false `success`, never an error. Each requested
// change is a store operation of its own and is not undone when a later one
// is refused. RemoveGroups answers direct calls only.
//
// Holds two references and nothing mutable: calls run concurrently. The
// database and resolver must outlive it.
#pragma once

#include "Lattix/grpc/ServiceOperations.h"
#include "Lattix/store/Database.h"

#include <memory>

namespace lattix {

class LattixUpdateServiceImpl final : public UpdateOperations {
 public:
  LattixUpdateServiceImpl(Database& database, std::shared_ptr<const LaneResolver> resolver)
      : database_(database), resolver_(std::move(resolver)) {}

  v1::LattixUpdateGroupResponse updateGroup(const v1::LattixUpdateGroupRequest& request,
                                            const LaneCaller& caller) override;
  v1::LattixUpdateDocumentResponse updateDocument(const v1::LattixUpdateDocumentRequest& request,
                                                  const LaneCaller& caller) override;
  // Refused with PERMISSION_DENIED for a caller from the session stream,
  // before its lane is looked at.
  v1::LattixRemoveGroupsResponse removeGroups(const v1::LattixRemoveGroupsRequest& request,
                                              const LaneCaller& caller) override;
  // Readable by every caller, the stack and public readers included; only
  // the stack itself gets the per-lane list.
  v1::LattixStatsResponse stats(const v1::LattixStatsRequest& request, const LaneCaller& caller) override;

 private:
  Database& database_;
  std::shared_ptr<const LaneResolver> resolver_;
};

}  // namespace lattix
