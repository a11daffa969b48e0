#include "Lattix/state/RegistryMutator.h"

#include <algorithm>
#include <functional>
#include <set>

namespace lattix {
namespace {

using Owner = LattixRegistry::Owner;

template <class Map, class Key>
const typename Map::mapped_type* find(const Map& map, const Key& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

void setAccess(LattixRegistry& registry, const std::string& documentId, Access access) {
  registry.updateDocumentAccess(documentId, access);
}

}  // namespace

RegistryMutator::RegistryMutator(const Uuid& nodeId, LattixLogger logger, std::chrono::milliseconds saveDelay)
    : logger_(std::move(logger)),
      cache_(FilePersistence("registry-" + nodeId.text(), logger_.base())),
      version_(0),
      saveDelay_(saveDelay) {}

LattixRegistry RegistryMutator::loaded() {
  return cache_.load([] { return LattixRegistry(); });
}

void RegistryMutator::store(LattixRegistry registry) {
  cache_.update(std::move(registry));
  version_.withLock([](std::uint64_t& version) { ++version; });
}

bool RegistryMutator::documentCheck(const LattixRegistry& registry, const std::string& documentId,
                                    const std::string& ownerId, const kyr::LaneID& lane) {
  const auto* owners = find(*registry.documentOwners, documentId);
  if (!owners || !owners->contains(Owner{ownerId})) return false;
  const auto inLane = registry.documentsInLane(lane);
  return !inLane || inLane->contains(documentId);
}

bool RegistryMutator::groupCheck(const LattixRegistry& registry, const std::string& groupId,
                                 const std::string& ownerId, const kyr::LaneID& lane) {
  const auto* owner = find(*registry.groupOwners, groupId);
  if (!owner || owner->id != ownerId) return false;
  const auto inLane = registry.groupsInLane(lane);
  return !inLane || inLane->contains(groupId);
}

std::vector<std::string> RegistryMutator::registerBatch(const std::vector<RegisterItem>& items,
                                                        const kyr::LaneID& lane) {
  std::lock_guard lock(mutex_);
  auto registry = loaded();
  std::vector<std::string> refused;
  for (const auto& item : items) {
    const auto& id = item.document.id;
    if (!lane.isUnscoped()) {
      if (const auto* filed = find(*registry.documentLanes, id); filed && *filed != lane) {
        refused.push_back(id);
        continue;
      }
    }
    registry.applyRegister(id, item.ownerId, item.group, lane);
  }
  store(std::move(registry));
  scheduleSave();
  return refused;
}

std::vector<std::string> RegistryMutator::linkOwnerBatch(const std::vector<LinkItem>& items, const kyr::LaneID& lane) {
  if (items.empty()) return {};
  std::lock_guard lock(mutex_);
  auto registry = loaded();
  std::vector<std::string> refused;
  for (const auto& item : items) {
    if (!registry.linkOwner(item.documentId, item.ownerId, item.group, lane)) refused.push_back(item.documentId);
  }
  store(std::move(registry));
  scheduleSave();
  return refused;
}

RegistryMutator::Removal RegistryMutator::remove(const std::string& documentId, const std::optional<Group>& group,
                                                 const std::string& ownerId, const kyr::LaneID& lane) {
  std::lock_guard lock(mutex_);
  auto registry = loaded();
  if (!documentCheck(registry, documentId, ownerId, lane)) return {};
  const bool fullyRemoved = registry.remove(documentId, group, Owner{ownerId});
  store(std::move(registry));
  persistNow();
  return {true, fullyRemoved};
}

RegistryMutator::OwnerRemoval RegistryMutator::removeAll(const std::string& ownerId, const kyr::LaneID& lane) {
  std::lock_guard lock(mutex_);
  auto registry = loaded();
  const Owner owner{ownerId};
  const auto laneDocuments = registry.documentsInLane(lane);
  const auto laneGroups = registry.groupsInLane(lane);

  OwnerRemoval result;
  if (const auto* owned = find(*registry.ownersDocuments, owner)) {
    for (const auto& id : *owned) {
      if (!laneDocuments || laneDocuments->contains(id)) result.allOwned.push_back(id);
    }
  }
  std::vector<std::string> groupIds;
  if (const auto* records = find(*registry.ownersGroups, owner)) {
    for (const auto& record : *records) {
      if (!laneGroups || laneGroups->contains(record.id)) groupIds.push_back(record.id);
    }
  }
  for (const auto& id : result.allOwned) {
    if (registry.remove(id, std::nullopt, owner)) result.fullyRemoved.push_back(id);
  }
  for (const auto& id : groupIds) registry.removeGroupRecord(id);

  if (const auto* documents = find(*registry.ownersDocuments, owner); documents && documents->empty()) {
    registry.ownersDocuments.mutable_().erase(owner);
  }
  if (const auto* records = find(*registry.ownersGroups, owner); records && records->empty()) {
    registry.ownersGroups.mutable_().erase(owner);
  }
  if (const auto* filed = find(*registry.ownerDocumentGroup, ownerId); filed && filed->empty()) {
    registry.ownerDocumentGroup.mutable_().erase(ownerId);
  }
  store(std::move(registry));
  persistNow();
  return result;
}

std::vector<std::string> RegistryMutator::removeBatch(const std::vector<RemoveItem>& items, const kyr::LaneID& lane) {
  std::lock_guard lock(mutex_);
  loaded();
  auto registry = cache_.current().value_or(LattixRegistry());
  std::vector<std::string> removed;
  for (const auto& item : items) {
    const auto* owners = find(*registry.documentOwners, item.documentId);
    if (!owners || !owners->contains(Owner{item.ownerId})) continue;
    if (!lane.isUnscoped()) {
      const auto* inLane = find(*registry.laneDocuments, lane);
      if (!inLane || !inLane->contains(item.documentId)) continue;
    }
    if (registry.remove(item.documentId, std::nullopt, Owner{item.ownerId})) removed.push_back(item.documentId);
  }
  store(std::move(registry));
  persistNow();
  return removed;
}

std::vector<std::string> RegistryMutator::removeLane(const kyr::LaneID& lane) {
  if (lane.isUnscoped()) return {};
  std::lock_guard lock(mutex_);
  auto registry = loaded();
  std::vector<std::string> documents;
  if (const auto* inLane = find(*registry.laneDocuments, lane)) documents.assign(inLane->begin(), inLane->end());
  for (const auto& id : documents) {
    std::set<Owner> owners;
    if (const auto* holders = find(*registry.documentOwners, id)) owners = *holders;
    for (const auto& owner : owners) registry.remove(id, std::nullopt, owner);
    if (registry.documentOwners->contains(id)) registry.removeOrphaned(id);
  }
  std::vector<std::string> groups;
  if (const auto* inLane = find(*registry.laneGroups, lane)) groups.assign(inLane->begin(), inLane->end());
  for (const auto& id : groups) registry.removeGroupRecord(id);

  std::vector<Owner> emptied;
  for (const auto& [owner, owned] : *registry.ownersDocuments) {
    const auto* records = find(*registry.ownersGroups, owner);
    if (owned.empty() && (!records || records->empty())) emptied.push_back(owner);
  }
  for (const auto& owner : emptied) {
    registry.ownersDocuments.mutable_().erase(owner);
    if (registry.ownersGroups->contains(owner)) registry.ownersGroups.mutable_().erase(owner);
    if (registry.ownerDocumentGroup->contains(owner.id)) registry.ownerDocumentGroup.mutable_().erase(owner.id);
  }
  store(std::move(registry));
  persistNow();
  return documents;
}

bool RegistryMutator::updateDocumentAccess(const std::string& documentId, const std::string& ownerId, Access access,
                                           const kyr::LaneID& lane) {
  std::lock_guard lock(mutex_);
  auto registry = loaded();
  if (!documentCheck(registry, documentId, ownerId, lane)) return false;
  setAccess(registry, documentId, access);
  store(std::move(registry));
  persistNow();
  return true;
}

bool RegistryMutator::updateGroupAccess(const std::string& groupId, const std::string& ownerId, Access access,
                                        const kyr::LaneID& lane) {
  std::lock_guard lock(mutex_);
  auto registry = loaded();
  if (!groupCheck(registry, groupId, ownerId, lane)) return false;
  registry.updateGroupAccess(groupId, access);
  if (const auto* documents = find(*registry.groups, groupId)) {
    const auto members = *documents;
    for (const auto& id : members) setAccess(registry, id, access);
  }
  store(std::move(registry));
  persistNow();
  return true;
}

bool RegistryMutator::updateGroup(const Group& group, const std::string& documentId, const std::string& ownerId,
                                  const kyr::LaneID& lane) {
  std::lock_guard lock(mutex_);
  auto registry = loaded();
  if (!documentCheck(registry, documentId, ownerId, lane) || !registry.admits(group.id, lane)) return false;
  const Owner owner{ownerId};
  // A group belongs to one owner: another owner's group is not filed into.
  if (const auto* holder = find(*registry.groupOwners, group.id); holder && *holder != owner) return false;

  std::optional<std::string> previous;
  if (const auto* filed = find(*registry.ownerDocumentGroup, ownerId)) {
    if (const auto* groupId = find(*filed, documentId)) previous = *groupId;
  }
  if (!previous) {
    if (const auto* groupIds = find(*registry.documentGroups, documentId)) {
      for (const auto& id : *groupIds) {
        if (const auto* holder = find(*registry.groupOwners, id); holder && *holder == owner) {
          previous = id;
          break;
        }
      }
    }
  }

  registry.ownerDocumentGroup.mutable_()[ownerId][documentId] = group.id;
  if (previous) {
    auto& documentGroups = registry.documentGroups.mutable_();
    if (auto it = documentGroups.find(documentId); it != documentGroups.end()) {
      it->second.erase(*previous);
      if (it->second.empty()) documentGroups.erase(it);
    }
  }
  registry.documentGroups.mutable_()[documentId].insert(group.id);
  if (previous) {
    auto list = registry.groups->contains(*previous) ? registry.groups->at(*previous) : std::vector<std::string>{};
    std::erase(list, documentId);
    registry.groups.mutable_()[*previous] = std::move(list);
  }
  const bool isNew = !registry.groupOwners->contains(group.id);
  auto& members = registry.groups.mutable_()[group.id];
  if (std::find(members.begin(), members.end(), documentId) == members.end()) members.push_back(documentId);

  if (isNew) {
    registry.groupOwners.mutable_()[group.id] = owner;
    registry.groupAccess.mutable_()[group.id] = group.access.value_or(Access::restricted);
    registry.attachGroupLane(group.id, lane);
    auto& records = registry.ownersGroups.mutable_()[owner];
    const auto place = std::find_if(records.begin(), records.end(), [&](const Group& r) { return !(r.id < group.id); });
    records.insert(place, Group{group.id, group.label, group.ownerId, {}, std::nullopt, std::nullopt, group.metadata});
    logger_.info([] { return std::string("New group detected, creating records."); },
                 {.event = "Registry", .service = LattixLogger::ServicesType::database});
  }
  if (previous && *previous != group.id) registry.dropIfEmpty(*previous);
  store(std::move(registry));
  persistNow();
  return true;
}

bool RegistryMutator::changeOwnedGroup(const std::string& groupId, const std::string& ownerId,
                                       const kyr::LaneID& lane, const std::function<void(Group&)>& change) {
  std::lock_guard lock(mutex_);
  auto registry = loaded();
  if (!groupCheck(registry, groupId, ownerId, lane)) return false;
  const Owner owner{ownerId};
  const auto holds = [&](const Group& record) { return record.id == groupId; };
  const auto* records = find(*registry.ownersGroups, owner);
  if (!records || std::none_of(records->begin(), records->end(), holds)) return false;
  auto& changed = registry.ownersGroups.mutable_()[owner];
  change(*std::find_if(changed.begin(), changed.end(), holds));
  store(std::move(registry));
  persistNow();
  return true;
}

bool RegistryMutator::updateGroupMetadata(const std::string& groupId, const std::string& ownerId,
                                          const Group::Metadata& metadata, const kyr::LaneID& lane) {
  return changeOwnedGroup(groupId, ownerId, lane, [&](Group& record) { record.metadata = metadata; });
}

bool RegistryMutator::renameGroup(const std::string& groupId, const std::string& ownerId, const std::string& label,
                                  const kyr::LaneID& lane) {
  return changeOwnedGroup(groupId, ownerId, lane, [&](Group& record) { record.label = label; });
}

GroupRemoval RegistryMutator::removeGroups(const std::vector<std::string>& groupIds, const std::string& ownerId,
                                           const kyr::LaneID& lane) {
  if (groupIds.empty()) return {};
  std::lock_guard lock(mutex_);
  auto registry = loaded();
  GroupRemoval result;
  std::set<std::string> seen;
  for (const auto& id : groupIds) {
    if (!seen.insert(id).second || !groupCheck(registry, id, ownerId, lane)) continue;
    auto [unlinked, fullyRemoved] = registry.removeGroup(id, Owner{ownerId});
    result.groups.push_back(id);
    result.unlinked.insert(result.unlinked.end(), unlinked.begin(), unlinked.end());
    result.fullyRemoved.insert(result.fullyRemoved.end(), fullyRemoved.begin(), fullyRemoved.end());
  }
  if (!result.groups.empty()) {
    store(std::move(registry));
    persistNow();
  }
  return result;
}

void RegistryMutator::clearAll() {
  std::lock_guard lock(mutex_);
  flushTask_.cancel();
  saveScheduled_ = false;
  registryDirty_ = false;
  store(LattixRegistry());
  cache_.flush();
}

void RegistryMutator::flushForShutdown() {
  std::lock_guard lock(mutex_);
  cache_.flush();
  registryDirty_ = false;
  flushTask_.cancel();
  saveScheduled_ = false;
}

void RegistryMutator::scheduleSave() {
  registryDirty_ = true;
  if (saveScheduled_) return;
  saveScheduled_ = true;
  flushTask_.schedule(saveDelay_, [this] { flushIfDirty(); });
}

void RegistryMutator::flushIfDirty() {
  std::lock_guard lock(mutex_);
  saveScheduled_ = false;
  if (!registryDirty_) return;
  cache_.saveLatest();
  registryDirty_ = false;
}

void RegistryMutator::persistNow() {
  if (!cache_.current()) return;
  registryDirty_ = false;
  flushTask_.cancel();
  saveScheduled_ = false;
  cache_.saveLatest();
}

}  // namespace lattix
