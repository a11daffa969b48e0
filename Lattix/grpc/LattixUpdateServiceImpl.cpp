#include "Lattix/grpc/LattixUpdateServiceImpl.h"

#include "Lattix/grpc/LaneStatsMessage.h"
#include "Lattix/grpc/OwnLane.h"
#include "Lattix/grpc/WireCount.h"
#include "Tunk/wire/RpcError.h"

#include <algorithm>
#include <string>
#include <variant>

namespace lattix {
namespace {

bool fromSession(const LaneCaller& caller) { return std::holds_alternative<std::string>(caller.value()); }

}  // namespace

v1::LattixUpdateGroupResponse LattixUpdateServiceImpl::updateGroup(const v1::LattixUpdateGroupRequest& request,
                                                                   const LaneCaller& caller) {
  const kyr::LaneID lane = ownLane(*resolver_, caller);
  bool applied = false;
  if (const auto access = accessFromRawValue(request.access())) {
    applied = database_.updateGroupAccess(request.group_id(), request.owner_id(), *access, lane);
  }
  if (!request.label().empty() &&
      database_.renameGroup(request.group_id(), request.owner_id(), request.label(), lane)) {
    applied = true;
  }
  if (request.update_metadata()) {
    Group::Metadata metadata;
    if (!request.group_description().empty()) metadata.description = request.group_description();
    metadata.tags.assign(request.tags().begin(), request.tags().end());
    if (database_.updateGroupMetadata(request.group_id(), request.owner_id(), metadata, lane)) {
      applied = true;
    }
  }
  v1::LattixUpdateGroupResponse response;
  response.set_success(applied);
  response.set_group_id(request.group_id());
  return response;
}

v1::LattixUpdateDocumentResponse LattixUpdateServiceImpl::updateDocument(
    const v1::LattixUpdateDocumentRequest& request, const LaneCaller& caller) {
  const kyr::LaneID lane = ownLane(*resolver_, caller);
  bool applied = false;
  if (const auto access = accessFromRawValue(request.access())) {
    applied = database_.updateDocumentAccess(request.document_id(), request.owner_id(), *access, lane);
  }
  if (!request.group_id().empty()) {
    const auto groups = database_.groups(request.owner_id(), lane, false);
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const Group& candidate) { return candidate.id == request.group_id(); });
    // Only one of the owner's own groups takes the document: no group is
    // made up here.
    if (group != groups.end() &&
        database_.updateGroup(*group, request.document_id(), request.owner_id(), lane)) {
      applied = true;
    }
  }
  v1::LattixUpdateDocumentResponse response;
  response.set_success(applied);
  response.set_document_id(request.document_id());
  return response;
}

v1::LattixRemoveGroupsResponse LattixUpdateServiceImpl::removeGroups(const v1::LattixRemoveGroupsRequest& request,
                                                                     const LaneCaller& caller) {
  if (fromSession(caller)) {
    throw tunk::wire::RpcError(grpc::StatusCode::PERMISSION_DENIED,
                               "RemoveGroups is direct only: call the node, not the Session stream");
  }
  const kyr::LaneID lane = ownLane(*resolver_, caller);
  v1::LattixRemoveGroupsResponse response;
  response.set_success(true);
  if (request.group_ids().empty()) return response;

  const std::vector<std::string> groupIds(request.group_ids().begin(), request.group_ids().end());
  const GroupRemoval removal = database_.removeGroups(groupIds, request.owner_id(), lane);
  for (const auto& id : removal.groups) response.add_removed_group_ids(id);
  response.set_removed_document_count(wireCount(static_cast<std::int64_t>(removal.unlinked.size())));
  return response;
}

v1::LattixStatsResponse LattixUpdateServiceImpl::stats(const v1::LattixStatsRequest&, const LaneCaller& caller) {
  const LaneScope scope = resolver_->scope(caller);
  v1::LattixStatsResponse response;
  const auto registry = database_.registry();
  if (!registry) return response;

  if (scope.lane() && !scope.lane()->isUnscoped()) {
    const kyr::LaneID& lane = *scope.lane();
    const LaneStats laneStats = database_.stats(lane);
    response.set_document_count(laneStats.documents);
    response.set_group_count(laneStats.groups);
    response.set_owner_count(laneStats.owners);
    const auto inLane = registry->documentsInLane(lane).value_or(LattixRegistry::IdSet{});
    const auto& available = *registry->availableDocumentIds;
    response.set_available_document_count(static_cast<std::int64_t>(
        std::count_if(inLane.begin(), inLane.end(), [&](const std::string& id) { return available.contains(id); })));
    return response;
  }

  response.set_document_count(static_cast<std::int64_t>(registry->documentOwners->size()));
  response.set_group_count(static_cast<std::int64_t>(registry->groups->size()));
  response.set_owner_count(static_cast<std::int64_t>(registry->ownersDocuments->size()));
  response.set_available_document_count(static_cast<std::int64_t>(registry->availableDocumentIds->size()));
  if (scope.isStack()) {
    // Lane ids are unique keys of the map, which holds them in ascending order.
    for (const auto& [lane, laneStats] : database_.statsByLane()) *response.add_lanes() = laneStatsMessage(laneStats);
  }
  return response;
}

}  // namespace lattix
