// Filing documents for owners and into groups, and taking them out again.
#include "Lattix/registry/LattixRegistry.h"

#include <algorithm>

namespace lattix {
namespace {

void appendOnce(std::vector<std::string>& list, const std::string& id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

void eraseAll(std::vector<std::string>& list, const std::string& id) { std::erase(list, id); }

bool hasRecord(const std::vector<Group>& records, const std::string& groupId) {
  return std::any_of(records.begin(), records.end(), [&](const Group& record) { return record.id == groupId; });
}

// The record the registry keeps for a group: no documents, access or
// earnings of its own.
Group recordOf(const Group& given, const std::string& ownerId) {
  return Group{given.id, given.label, ownerId, {}, std::nullopt, std::nullopt, given.metadata};
}

}  // namespace

void LattixRegistry::insertGroupRecord(const Owner& owner, Group record) {
  auto& records = ownersGroups.mutable_()[owner];
  const auto place = std::lower_bound(records.begin(), records.end(), record.id,
                                      [](const Group& existing, const std::string& id) { return existing.id < id; });
  records.insert(place, std::move(record));
}

void LattixRegistry::applyRegister(const std::string& documentId, const std::string& ownerId,
                                   const std::optional<Group>& group, const kyr::LaneID& lane) {
  const Owner owner{ownerId};
  documentOwners.mutable_()[documentId].insert(owner);
  attachLane(documentId, lane);
  appendOnce(ownersDocuments.mutable_()[owner], documentId);
  if (!documentStats->contains(documentId)) documentStats.mutable_().emplace(documentId, DocumentStats::empty(documentId));

  if (!group) return updateDocumentAccess(documentId, Access::restricted);
  const auto& groupId = group->id;
  if (auto holder = groupOwners->find(groupId); holder != groupOwners->end() && holder->second != owner) {
    return updateDocumentAccess(documentId, Access::restricted);
  }
  if (!admits(groupId, lane)) return updateDocumentAccess(documentId, Access::restricted);

  attachGroupLane(groupId, lane);
  appendOnce(groups.mutable_()[groupId], documentId);
  ownerDocumentGroup.mutable_()[ownerId][documentId] = groupId;
  documentGroups.mutable_()[documentId].insert(groupId);

  const auto records = ownersGroups->find(owner);
  if (records == ownersGroups->end() || !hasRecord(records->second, groupId)) {
    insertGroupRecord(owner, recordOf(*group, ownerId));
  } else if (group->metadata && !group->metadata->tags.empty()) {
    for (auto& record : ownersGroups.mutable_()[owner]) {
      if (record.id != groupId) continue;
      std::set<std::string> tags(group->metadata->tags.begin(), group->metadata->tags.end());
      std::optional<std::string> description;
      if (record.metadata) {
        tags.insert(record.metadata->tags.begin(), record.metadata->tags.end());
        description = record.metadata->description;
      }
      record.metadata = Group::Metadata{description, std::vector<std::string>(tags.begin(), tags.end())};
    }
  }

  if (!groupOwners->contains(groupId)) groupOwners.mutable_().emplace(groupId, owner);
  if (!groupAccess->contains(groupId)) updateGroupAccess(groupId, group->access.value_or(Access::restricted));
  updateDocumentAccess(documentId, groupAccess->at(groupId));
}

bool LattixRegistry::linkOwner(const std::string& documentId, const std::string& ownerId,
                               const std::optional<Group>& group, const kyr::LaneID& lane) {
  if (!lane.isUnscoped()) {
    if (auto filed = documentLanes->find(documentId); filed != documentLanes->end() && filed->second != lane) {
      return false;
    }
  }
  const Owner owner{ownerId};
  const auto holders = documentOwners->find(documentId);
  const bool alreadyHolds = holders != documentOwners->end() && holders->second.contains(owner);
  attachLane(documentId, lane);
  if (!alreadyHolds) {
    documentOwners.mutable_()[documentId].insert(owner);
    appendOnce(ownersDocuments.mutable_()[owner], documentId);
  }
  if (!group) return true;
  const auto& groupId = group->id;
  if (auto holder = groupOwners->find(groupId); holder != groupOwners->end() && holder->second != owner) return true;
  if (!admits(groupId, lane)) return true;

  attachGroupLane(groupId, lane);
  auto& ofRecord = ownerDocumentGroup.mutable_()[ownerId];
  ofRecord.try_emplace(documentId, groupId);
  documentGroups.mutable_()[documentId].insert(groupId);
  appendOnce(groups.mutable_()[groupId], documentId);
  const auto records = ownersGroups->find(owner);
  if (records == ownersGroups->end() || !hasRecord(records->second, groupId)) {
    insertGroupRecord(owner, recordOf(*group, ownerId));
  }
  if (!groupOwners->contains(groupId)) groupOwners.mutable_().emplace(groupId, owner);
  if (!groupAccess->contains(groupId)) updateGroupAccess(groupId, group->access.value_or(Access::restricted));
  return true;
}

void LattixRegistry::unfile(const std::string& documentId, const std::string& groupId) {
  if (groups->contains(groupId)) eraseAll(groups.mutable_()[groupId], documentId);
  if (auto filed = documentGroups->find(documentId); filed != documentGroups->end() && filed->second.contains(groupId)) {
    auto& sets = documentGroups.mutable_();
    auto& set = sets[documentId];
    set.erase(groupId);
    if (set.empty()) sets.erase(documentId);
  }
  dropIfEmpty(groupId);
}

void LattixRegistry::dropIfEmpty(const std::string& groupId) {
  if (!groupOwners->contains(groupId)) return;
  const auto list = groups->find(groupId);
  if (list == groups->end() || list->second.empty()) removeGroupRecord(groupId);
}

void LattixRegistry::removeGroupRecord(const std::string& groupId) {
  if (auto holder = groupOwners->find(groupId); holder != groupOwners->end()) {
    const Owner owner = holder->second;
    auto& records = ownersGroups.mutable_()[owner];
    std::erase_if(records, [&](const Group& record) { return record.id == groupId; });
  }
  if (groups->contains(groupId)) groups.mutable_().erase(groupId);
  if (groupOwners->contains(groupId)) groupOwners.mutable_().erase(groupId);
  if (groupAccess->contains(groupId)) groupAccess.mutable_().erase(groupId);
  if (availableGroupIds->contains(groupId)) availableGroupIds.mutable_().erase(groupId);
  detachGroupLane(groupId);
}

bool LattixRegistry::remove(const std::string& documentId, const std::optional<Group>& group, const Owner& owner) {
  eraseAll(ownersDocuments.mutable_()[owner], documentId);

  std::set<std::string> toUnfile;
  if (auto filed = documentGroups->find(documentId); filed != documentGroups->end()) {
    for (const auto& groupId : filed->second) {
      if (auto holder = groupOwners->find(groupId); holder != groupOwners->end() && holder->second == owner) {
        toUnfile.insert(groupId);
      }
    }
  }
  if (auto records = ownerDocumentGroup->find(owner.id); records != ownerDocumentGroup->end()) {
    if (auto entry = records->second.find(documentId); entry != records->second.end()) {
      toUnfile.insert(entry->second);
      ownerDocumentGroup.mutable_()[owner.id].erase(documentId);
    }
  }
  if (group) {
    const auto holder = groupOwners->find(group->id);
    const auto list = groups->find(group->id);
    if (holder != groupOwners->end() && holder->second == owner && list != groups->end() &&
        std::find(list->second.begin(), list->second.end(), documentId) != list->second.end()) {
      toUnfile.insert(group->id);
    }
  }
  for (const auto& groupId : toUnfile) unfile(documentId, groupId);

  if (auto holders = documentOwners->find(documentId); holders != documentOwners->end()) {
    auto& set = documentOwners.mutable_()[documentId];
    set.erase(owner);
    if (!set.empty()) return false;
  }

  if (auto filed = documentGroups->find(documentId); filed != documentGroups->end()) {
    const auto remaining = filed->second;
    for (const auto& groupId : remaining) unfile(documentId, groupId);
  }
  if (documentOwners->contains(documentId)) documentOwners.mutable_().erase(documentId);
  if (documentGroups->contains(documentId)) documentGroups.mutable_().erase(documentId);
  if (documentAccess->contains(documentId)) documentAccess.mutable_().erase(documentId);
  if (documentStats->contains(documentId)) documentStats.mutable_().erase(documentId);
  if (availableDocumentIds->contains(documentId)) availableDocumentIds.mutable_().erase(documentId);
  detachLane(documentId);
  return true;
}

std::pair<LattixRegistry::IdList, LattixRegistry::IdList> LattixRegistry::removeGroup(const std::string& groupId,
                                                                                      const Owner& owner) {
  IdList unlinked;
  IdList fullyRemoved;
  const auto holder = groupOwners->find(groupId);
  if (holder == groupOwners->end() || holder->second != owner) return {unlinked, fullyRemoved};

  const auto list = groups->find(groupId);
  const IdList documents = list == groups->end() ? IdList{} : list->second;
  for (const auto& documentId : documents) {
    const auto holders = documentOwners->find(documentId);
    const bool holds = holders != documentOwners->end() && holders->second.contains(owner);
    std::optional<std::string> otherGroup;
    if (auto filed = documentGroups->find(documentId); filed != documentGroups->end()) {
      for (const auto& candidate : filed->second) {
        if (candidate == groupId) continue;
        if (auto other = groupOwners->find(candidate); other != groupOwners->end() && other->second == owner) {
          otherGroup = candidate;
          break;
        }
      }
    }
    if (holds && !otherGroup) {
      unlinked.push_back(documentId);
      if (remove(documentId, std::nullopt, owner)) fullyRemoved.push_back(documentId);
      continue;
    }
    if (holds) {
      if (auto records = ownerDocumentGroup->find(owner.id); records != ownerDocumentGroup->end()) {
        if (auto entry = records->second.find(documentId); entry != records->second.end() && entry->second == groupId) {
          ownerDocumentGroup.mutable_()[owner.id][documentId] = *otherGroup;
        }
      }
    }
    unfile(documentId, groupId);
  }
  removeGroupRecord(groupId);
  return {unlinked, fullyRemoved};
}

void LattixRegistry::removeOrphaned(const std::string& documentId) {
  if (auto holders = documentOwners->find(documentId); holders != documentOwners->end()) {
    const auto owners = holders->second;
    for (const auto& owner : owners) {
      if (ownersDocuments->contains(owner)) eraseAll(ownersDocuments.mutable_()[owner], documentId);
      if (ownerDocumentGroup->contains(owner.id)) ownerDocumentGroup.mutable_()[owner.id].erase(documentId);
    }
  }
  if (auto filed = documentGroups->find(documentId); filed != documentGroups->end()) {
    const auto groupIds = filed->second;
    for (const auto& groupId : groupIds) {
      if (groups->contains(groupId)) eraseAll(groups.mutable_()[groupId], documentId);
    }
  }
  if (documentOwners->contains(documentId)) documentOwners.mutable_().erase(documentId);
  if (documentGroups->contains(documentId)) documentGroups.mutable_().erase(documentId);
  if (documentAccess->contains(documentId)) documentAccess.mutable_().erase(documentId);
  if (documentStats->contains(documentId)) documentStats.mutable_().erase(documentId);
  if (availableDocumentIds->contains(documentId)) availableDocumentIds.mutable_().erase(documentId);
  detachLane(documentId);
}

}  // namespace lattix
