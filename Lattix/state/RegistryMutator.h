// The one writer of a memory node's registry: who holds which document, the
// groups documents are filed in, the lanes of documents and groups, and
// their access.
//
// Every operation that acts for an owner first checks that the owner holds
// the document or group and that the caller's lane may see it; one that
// fails its check changes nothing and says so only through its result.
// Registering and linking are saved about one second after the first
// unsaved change; every other change starts a background write at once
// (the caller does not wait); clearAll() and flushForShutdown() wait for
// their write. No operation reports an error.
//
// Thread-safe: operations serialise on one mutex. Readers take snapshot()
// from the holder and never wait here.
#pragma once

#include "Lattix/logging/LattixLogger.h"
#include "Lattix/state/DelayedTask.h"
#include "Lattix/state/LattixCache.h"
#include "Lattix/state/LockBoxes.h"
#include "Lattix/files/Uuid.h"
#include "Lattix/records/Document.h"
#include "Lattix/registry/LattixRegistry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lattix {

class RegistryMutator {
 public:
  struct RegisterItem {
    Document document;  // only its id is read
    std::optional<Group> group;
    std::string ownerId;
  };
  struct LinkItem {
    std::string documentId;
    std::optional<Group> group;
    std::string ownerId;
  };
  struct RemoveItem {
    std::string documentId;
    std::string ownerId;
  };
  struct Removal {
    bool authorized = false;
    bool fullyRemoved = false;
    friend bool operator==(const Removal&, const Removal&) = default;
  };
  struct OwnerRemoval {
    std::vector<std::string> fullyRemoved;
    std::vector<std::string> allOwned;
    friend bool operator==(const OwnerRemoval&, const OwnerRemoval&) = default;
  };

  RegistryMutator(const Uuid& nodeId, LattixLogger logger,
                  std::chrono::milliseconds saveDelay = std::chrono::seconds(1));
  RegistryMutator(const RegistryMutator&) = delete;
  RegistryMutator& operator=(const RegistryMutator&) = delete;

  // The ids refused because they are filed in another lane.
  std::vector<std::string> registerBatch(const std::vector<RegisterItem>& items, const kyr::LaneID& lane);
  // The ids the registry could not link (filed in another lane).
  std::vector<std::string> linkOwnerBatch(const std::vector<LinkItem>& items, const kyr::LaneID& lane);
  Removal remove(const std::string& documentId, const std::optional<Group>& group, const std::string& ownerId,
                 const kyr::LaneID& lane);
  OwnerRemoval removeAll(const std::string& ownerId, const kyr::LaneID& lane);
  // The ids of the documents left without an owner.
  std::vector<std::string> removeBatch(const std::vector<RemoveItem>& items, const kyr::LaneID& lane);
  // The ids of the documents the lane held.
  std::vector<std::string> removeLane(const kyr::LaneID& lane);
  bool updateDocumentAccess(const std::string& documentId, const std::string& ownerId, Access access,
                            const kyr::LaneID& lane);
  bool updateGroupAccess(const std::string& groupId, const std::string& ownerId, Access access,
                         const kyr::LaneID& lane);
  // Files the owner's document into `group`, creating the group's records
  // when it is new. Refused for a group another owner holds.
  bool updateGroup(const Group& group, const std::string& documentId, const std::string& ownerId,
                   const kyr::LaneID& lane);
  bool updateGroupMetadata(const std::string& groupId, const std::string& ownerId, const Group::Metadata& metadata,
                           const kyr::LaneID& lane);
  bool renameGroup(const std::string& groupId, const std::string& ownerId, const std::string& label,
                   const kyr::LaneID& lane);
  GroupRemoval removeGroups(const std::vector<std::string>& groupIds, const std::string& ownerId,
                            const kyr::LaneID& lane);
  void clearAll();
  void flushForShutdown();

  std::optional<LattixRegistry> snapshot() const { return cache_.current(); }
  std::uint64_t mutationVersion() const { return version_.get(); }

  // The registry's stamp now, to learn later whether a save has put it (or
  // a newer value) on disk.
  std::uint64_t savePoint() const { return cache_.stamp(); }
  bool hasSaved(std::uint64_t point) const { return cache_.isSaved(point); }
  // Starts a background save of the registry unless it is on disk; returns
  // at once.
  void saveUnsaved() { cache_.saveLatest(); }

  void seed(LattixRegistry registry) { cache_.seed(std::move(registry)); }

 private:
  LattixRegistry loaded();
  void store(LattixRegistry registry);
  void scheduleSave();  // REQUIRES: mutex_ held
  void flushIfDirty();
  void persistNow();  // REQUIRES: mutex_ held
  static bool documentCheck(const LattixRegistry& registry, const std::string& documentId, const std::string& ownerId,
                            const kyr::LaneID& lane);
  static bool groupCheck(const LattixRegistry& registry, const std::string& groupId, const std::string& ownerId,
                         const kyr::LaneID& lane);
  // Applies `change` to the owner's record of the group and saves at once;
  // false, changing nothing, when the checks refuse or the owner keeps no
  // record of the group.
  bool changeOwnedGroup(const std::string& groupId, const std::string& ownerId, const kyr::LaneID& lane,
                        const std::function<void(Group&)>& change);

  LattixLogger logger_;
  LattixCache<LattixRegistry> cache_;
  LockedValue<std::uint64_t> version_;
  std::mutex mutex_;
  const std::chrono::milliseconds saveDelay_;
  bool registryDirty_ = false;  // guarded by mutex_
  bool saveScheduled_ = false;  // guarded by mutex_
  DelayedTask flushTask_;       // last: joined before the rest goes
};

}  // namespace lattix
