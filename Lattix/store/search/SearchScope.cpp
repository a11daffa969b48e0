#include "Lattix/store/search/SearchScope.h"

#include "Lattix/registry/LattixSharedLanes.h"


namespace lattix {
namespace {

using IdSet = std::set<std::string>;

void intersect(IdSet& set, const IdSet& with) {
  std::erase_if(set, [&](const std::string& id) { return !with.contains(id); });
}

template <class Map, class Key>
void addAll(IdSet& set, const Map& map, const Key& key) {
  if (const auto it = map.find(key); it != map.end()) set.insert(it->second.begin(), it->second.end());
}

}  // namespace

PartitionTable::SearchScope searchScope(const LattixRegistry& registry, const DatabaseRequest& request) {
  PartitionTable::SearchScope scope;
  const LattixRegistry::Owner owner{request.ownerId};
  auto& candidates = scope.candidates;
  std::optional<IdSet> groupDocuments;
  const bool aggregate = request.aggregate.value_or(false);
  if (request.scope == DatabaseRequestScope::global) {
    candidates = *registry.availableDocumentIds;
    addAll(candidates, *registry.ownersDocuments, owner);
  } else if (!aggregate && request.groups && !request.groups->empty()) {
    for (const auto& group : *request.groups) addAll(candidates, *registry.groups, group.id);
    groupDocuments = candidates;
  } else if (!aggregate && request.group) {
    addAll(candidates, *registry.groups, request.group->id);
  } else {
    addAll(candidates, *registry.ownersDocuments, owner);
  }

  auto visible = registry.documents(request.lane, LattixSharedLanes::current());
  if (visible) {
    intersect(candidates, *visible);
    if (groupDocuments) intersect(*groupDocuments, *visible);
  }

  scope.expansionPool = [available = registry.availableDocumentIds, owners = registry.ownersDocuments, owner,
                         visible = std::move(visible), groupDocuments = std::move(groupDocuments)] {
    IdSet pool = *available;
    addAll(pool, *owners, owner);
    if (visible) intersect(pool, *visible);
    if (groupDocuments) intersect(pool, *groupDocuments);
    return pool;
  };
  scope.mediaType = request.mediaType;
  scope.topK = request.topK;
  scope.requestTag = LattixLogger::RequestTag::of(request);
  return scope;
}

}  // namespace lattix
