// The memory node's record of who holds which document: owners, groups,
// lanes, access and per-document statistics. It holds no document content.
//
// LattixRegistry is a value of sixteen maps and sets. Copies share each map
// until one of them writes it (CopyOnWrite), so a reader's snapshot costs a
// few reference counts and later changes never reach it. It takes no lock:
// the registry mutator is its only writer and applies one operation at a
// time; readers work on their own copies, on any thread. No operation fails;
// refusals are results.
//
// Invariants kept by every mutating operation:
// - holding is two-way (ownersDocuments / documentOwners), filing is
//   two-way (groups / documentGroups);
// - a group has one owner (groupOwners), whose ownersGroups list holds
//   exactly one record of it, lists kept in ascending id order;
// - a document or group keeps the first lane it was recorded under; the
//   unscoped lane is never recorded;
// - an id is in an available set exactly when its access is `available`.
//
// The state file ("registry-<node id>") is the property list of the value:
// a dictionary with exactly the sixteen keys named as the fields, each
// always written. Maps keyed by an owner are arrays of alternating keys
// ({"id": owner}) and values; sets are arrays in no particular order.
// Reading requires all sixteen keys and ignores others.
#pragma once

#include "Kyr/records/LaneID.h"
#include "Lattix/graph/CopyOnWrite.h"
#include "Lattix/records/DocumentStats.h"
#include "Lattix/records/Group.h"
#include "Lattix/records/Access.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lattix {

class LattixRegistry {
 public:
  using Access = lattix::Access;

  struct Owner {
    std::string id;
    friend bool operator==(const Owner&, const Owner&) = default;
    friend auto operator<=>(const Owner&, const Owner&) = default;
  };

  using IdList = std::vector<std::string>;
  using IdSet = std::set<std::string>;
  using LaneSet = std::set<kyr::LaneID>;

  CopyOnWrite<std::map<Owner, IdList>> ownersDocuments;
  CopyOnWrite<std::map<std::string, std::set<Owner>>> documentOwners;
  CopyOnWrite<std::map<std::string, IdSet>> documentGroups;
  CopyOnWrite<std::map<std::string, std::map<std::string, std::string>>> ownerDocumentGroup;
  CopyOnWrite<std::map<Owner, std::vector<Group>>> ownersGroups;
  CopyOnWrite<std::map<std::string, Owner>> groupOwners;
  CopyOnWrite<std::map<std::string, IdList>> groups;
  CopyOnWrite<std::map<std::string, Access>> documentAccess;
  CopyOnWrite<std::map<std::string, Access>> groupAccess;
  CopyOnWrite<IdSet> availableDocumentIds;
  CopyOnWrite<IdSet> availableGroupIds;
  CopyOnWrite<std::map<std::string, DocumentStats>> documentStats;
  CopyOnWrite<std::map<std::string, kyr::LaneID>> documentLanes;
  CopyOnWrite<std::map<kyr::LaneID, IdSet>> laneDocuments;
  CopyOnWrite<std::map<std::string, kyr::LaneID>> groupLanes;
  CopyOnWrite<std::map<kyr::LaneID, IdSet>> laneGroups;

  // --- Visibility and lane queries ---

  // The lanes a reader may read, or nothing when no restriction applies
  // (the unscoped reader). "public" reads only itself; any other lane reads
  // itself, "public" and the shared lanes.
  static std::optional<LaneSet> lanesRead(const kyr::LaneID& reader, const LaneSet& shared);
  // The documents readable through one readable lane ("public": the
  // available ones).
  IdSet members(const kyr::LaneID& lane) const;
  bool isVisible(const std::string& documentId, const kyr::LaneID& reader, const LaneSet& shared) const;
  bool isGroupVisible(const std::string& groupId, const kyr::LaneID& reader, const LaneSet& shared) const;
  // Nothing when every document is visible.
  std::optional<IdSet> documents(const kyr::LaneID& visibleFrom, const LaneSet& shared) const;
  bool admits(const std::string& groupId, const kyr::LaneID& lane) const;
  // Nothing for the unscoped lane.
  std::optional<IdSet> documentsInLane(const kyr::LaneID& lane) const;
  std::optional<IdSet> groupsInLane(const kyr::LaneID& lane) const;
  // The other lanes the given documents are filed under.
  LaneSet foreignLanes(const std::vector<std::string>& documentIds, const kyr::LaneID& outside) const;
  double totalEarnings(const std::string& groupId) const;
  // The record of a group as its owner's list holds it; nothing when no
  // owner holds the group.
  const Group* groupRecord(const std::string& groupId) const;

  // --- Lane and access records ---

  void attachLane(const std::string& documentId, const kyr::LaneID& lane);
  void attachGroupLane(const std::string& groupId, const kyr::LaneID& lane);
  void detachLane(const std::string& documentId);
  void detachGroupLane(const std::string& groupId);
  void updateDocumentAccess(const std::string& documentId, Access state);
  void updateGroupAccess(const std::string& groupId, Access state);

  // --- Filing and removal ---

  // Files a document for an owner, optionally into a group, under a lane.
  void applyRegister(const std::string& documentId, const std::string& ownerId, const std::optional<Group>& group,
                     const kyr::LaneID& lane);
  // Links a further owner; false (and no change) when the document belongs
  // to another lane.
  bool linkOwner(const std::string& documentId, const std::string& ownerId, const std::optional<Group>& group,
                 const kyr::LaneID& lane);
  void unfile(const std::string& documentId, const std::string& groupId);
  void dropIfEmpty(const std::string& groupId);
  void removeGroupRecord(const std::string& groupId);
  // Unlinks the document from the owner; true when no owner is left and
  // the document is gone from the registry altogether.
  bool remove(const std::string& documentId, const std::optional<Group>& group, const Owner& owner);
  // (unlinked, fullyRemoved), both in the group's list order.
  std::pair<IdList, IdList> removeGroup(const std::string& groupId, const Owner& owner);
  // Drops every reference to a document whose content is gone.
  void removeOrphaned(const std::string& documentId);

  void encode(platform::plist::Encoder& out) const;
  static LattixRegistry decode(const platform::plist::Decoder& in);

 private:
  // Inserts `record` into the owner's list at its sorted place.
  void insertGroupRecord(const Owner& owner, Group record);
};

}  // namespace lattix
