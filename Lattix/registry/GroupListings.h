// The group side of the registry as the database hands it out: an owner's
// groups and the available groups, seen from a lane, either built (owner,
// documents, access and earnings filled in from the registry) or as the
// registry stores them.
//
// Two rules decide whether a group is visible from a lane. The shared rule
// is the registry's isGroupVisible (the lane's own groups, the available
// ones and those of the shared lanes). The own-lane rule sees only the
// lane's own groups. The unscoped lane sees every group under both.
//
// Pure functions of a registry snapshot; the documents come through a
// lookup the caller provides (the document cache, then the document's
// file). Safe from any thread.
#pragma once

#include "Lattix/records/Group.h"
#include "Lattix/registry/LattixRegistry.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lattix {

using DocumentLookup = std::function<std::optional<Document>(const std::string& documentId)>;

class GroupListings {
 public:
  GroupListings() = delete;

  // The group as a listing hands it out, or nothing when the registry has
  // no owner for it. Documents the lookup cannot find are left out.
  static std::optional<Group> buildGroup(const Group& entry, const LattixRegistry& registry,
                                         const DocumentLookup& lookup);

  static std::vector<Group> groups(const LattixRegistry& registry, const std::string& ownerId,
                                   const kyr::LaneID& lane, bool shared, const std::set<kyr::LaneID>& sharedLanes,
                                   const DocumentLookup& lookup);
  static std::vector<Group> availableGroups(const LattixRegistry& registry, const kyr::LaneID& lane,
                                            const std::set<kyr::LaneID>& sharedLanes, const DocumentLookup& lookup);
  static std::vector<Group> groupEntries(const LattixRegistry& registry, const std::string& ownerId,
                                         const kyr::LaneID& lane, const std::set<kyr::LaneID>& sharedLanes);
  static std::vector<Group> availableGroupEntries(const LattixRegistry& registry, const kyr::LaneID& lane,
                                                  const std::set<kyr::LaneID>& sharedLanes);
};

}  // namespace lattix
