#include "Lattix/registry/LattixRegistry.h"

#include "Lattix/lanes/LaneResolver.h"

// As a reader's lane, publicAccessLane() sees only what is available; inside
// a set of readable lanes it stands for the available documents and groups.

#include <algorithm>

namespace lattix {

std::optional<LattixRegistry::LaneSet> LattixRegistry::lanesRead(const kyr::LaneID& reader, const LaneSet& shared) {
  if (reader == publicAccessLane()) return LaneSet{publicAccessLane()};
  if (reader.isUnscoped()) return std::nullopt;
  LaneSet lanes = shared;
  lanes.insert(reader);
  lanes.insert(publicAccessLane());
  return lanes;
}

LattixRegistry::IdSet LattixRegistry::members(const kyr::LaneID& lane) const {
  if (lane == publicAccessLane()) return *availableDocumentIds;
  const auto found = laneDocuments->find(lane);
  return found == laneDocuments->end() ? IdSet{} : found->second;
}

bool LattixRegistry::isVisible(const std::string& documentId, const kyr::LaneID& reader,
                               const LaneSet& shared) const {
  const auto lanes = lanesRead(reader, shared);
  if (!lanes) return true;
  for (const auto& lane : *lanes) {
    if (lane == publicAccessLane()) {
      if (availableDocumentIds->contains(documentId)) return true;
    } else if (auto found = laneDocuments->find(lane); found != laneDocuments->end()) {
      if (found->second.contains(documentId)) return true;
    }
  }
  return false;
}

bool LattixRegistry::isGroupVisible(const std::string& groupId, const kyr::LaneID& reader,
                                    const LaneSet& shared) const {
  const auto lanes = lanesRead(reader, shared);
  if (!lanes) return true;
  for (const auto& lane : *lanes) {
    if (lane == publicAccessLane()) {
      if (availableGroupIds->contains(groupId)) return true;
    } else if (auto found = laneGroups->find(lane); found != laneGroups->end()) {
      if (found->second.contains(groupId)) return true;
    }
  }
  return false;
}

std::optional<LattixRegistry::IdSet> LattixRegistry::documents(const kyr::LaneID& visibleFrom,
                                                               const LaneSet& shared) const {
  const auto lanes = lanesRead(visibleFrom, shared);
  if (!lanes) return std::nullopt;
  IdSet visible;
  for (const auto& lane : *lanes) {
    auto ids = members(lane);
    visible.insert(ids.begin(), ids.end());
  }
  return visible;
}

bool LattixRegistry::admits(const std::string& groupId, const kyr::LaneID& lane) const {
  if (lane.isUnscoped()) return true;
  const auto found = groupLanes->find(groupId);
  return found == groupLanes->end() || found->second == lane;
}

std::optional<LattixRegistry::IdSet> LattixRegistry::documentsInLane(const kyr::LaneID& lane) const {
  if (lane.isUnscoped()) return std::nullopt;
  const auto found = laneDocuments->find(lane);
  return found == laneDocuments->end() ? IdSet{} : found->second;
}

std::optional<LattixRegistry::IdSet> LattixRegistry::groupsInLane(const kyr::LaneID& lane) const {
  if (lane.isUnscoped()) return std::nullopt;
  const auto found = laneGroups->find(lane);
  return found == laneGroups->end() ? IdSet{} : found->second;
}

LattixRegistry::LaneSet LattixRegistry::foreignLanes(const std::vector<std::string>& documentIds,
                                                     const kyr::LaneID& outside) const {
  LaneSet lanes;
  if (outside.isUnscoped()) return lanes;
  for (const auto& id : documentIds) {
    if (auto found = documentLanes->find(id); found != documentLanes->end() && found->second != outside) {
      lanes.insert(found->second);
    }
  }
  return lanes;
}

double LattixRegistry::totalEarnings(const std::string& groupId) const {
  const auto list = groups->find(groupId);
  if (list == groups->end()) return 0;
  double total = 0;
  for (const auto& id : list->second) {
    if (auto stats = documentStats->find(id); stats != documentStats->end()) total += stats->second.totalEarned;
  }
  return total;
}

const Group* LattixRegistry::groupRecord(const std::string& groupId) const {
  const auto owner = groupOwners->find(groupId);
  if (owner == groupOwners->end()) return nullptr;
  const auto records = ownersGroups->find(owner->second);
  if (records == ownersGroups->end()) return nullptr;
  const auto record = std::find_if(records->second.begin(), records->second.end(),
                                   [&](const Group& candidate) { return candidate.id == groupId; });
  return record == records->second.end() ? nullptr : &*record;
}

namespace {

template <class Lanes, class Members>
void attach(Lanes& lanes, Members& members, const std::string& id, const kyr::LaneID& lane) {
  if (lane.isUnscoped() || lanes->contains(id)) return;
  lanes.mutable_().emplace(id, lane);
  members.mutable_()[lane].insert(id);
}

template <class Lanes, class Members>
void detach(Lanes& lanes, Members& members, const std::string& id) {
  const auto found = lanes->find(id);
  if (found == lanes->end()) return;
  const auto lane = found->second;
  lanes.mutable_().erase(id);
  auto& byLane = members.mutable_();
  if (auto set = byLane.find(lane); set != byLane.end()) {
    set->second.erase(id);
    if (set->second.empty()) byLane.erase(set);
  }
}

}  // namespace

void LattixRegistry::attachLane(const std::string& documentId, const kyr::LaneID& lane) {
  attach(documentLanes, laneDocuments, documentId, lane);
}

void LattixRegistry::attachGroupLane(const std::string& groupId, const kyr::LaneID& lane) {
  attach(groupLanes, laneGroups, groupId, lane);
}

void LattixRegistry::detachLane(const std::string& documentId) { detach(documentLanes, laneDocuments, documentId); }

void LattixRegistry::detachGroupLane(const std::string& groupId) { detach(groupLanes, laneGroups, groupId); }

void LattixRegistry::updateDocumentAccess(const std::string& documentId, Access state) {
  documentAccess.mutable_()[documentId] = state;
  if (state == Access::available) {
    if (!availableDocumentIds->contains(documentId)) availableDocumentIds.mutable_().insert(documentId);
  } else if (availableDocumentIds->contains(documentId)) {
    availableDocumentIds.mutable_().erase(documentId);
  }
}

void LattixRegistry::updateGroupAccess(const std::string& groupId, Access state) {
  groupAccess.mutable_()[groupId] = state;
  if (state == Access::available) {
    if (!availableGroupIds->contains(groupId)) availableGroupIds.mutable_().insert(groupId);
  } else if (availableGroupIds->contains(groupId)) {
    availableGroupIds.mutable_().erase(groupId);
  }
}

}  // namespace lattix
