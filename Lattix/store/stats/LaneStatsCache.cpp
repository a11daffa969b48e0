#include "Lattix/store/stats/LaneStatsCache.h"

#include <algorithm>

namespace lattix {
namespace {

// Most mentioned first; equal counts by greater name first; at most ten.
std::vector<LaneStats::TopEntity> top(std::vector<const Entity*> entities) {
  std::stable_sort(entities.begin(), entities.end(), [](const Entity* a, const Entity* b) {
    if (a->mentionCount != b->mentionCount) return a->mentionCount > b->mentionCount;
    return a->name > b->name;
  });
  std::vector<LaneStats::TopEntity> listed;
  for (std::size_t i = 0; i < entities.size() && i < 10; ++i) {
    listed.push_back({entities[i]->id, entities[i]->name, entities[i]->kind, entities[i]->mentionCount});
  }
  return listed;
}

bool sharesAny(const IdSet& documentIds, const std::set<std::string>& lane) {
  return std::any_of(documentIds.begin(), documentIds.end(), [&](const auto& id) { return lane.contains(id); });
}

}  // namespace

LaneStatsCache::Totals LaneStatsCache::lookup(const Inputs& inputs, Clock::time_point now) {
  std::lock_guard guard(lock_);
  if (computed_ && (computed_->key == inputs.key || now - computed_->at < debounce_)) return computed_->totals;
  computed_ = Computed{inputs.key, now, compute(inputs.registry, inputs.indexedDocuments, inputs.graph)};
  ++passes_;
  return computed_->totals;
}

std::int64_t LaneStatsCache::passes() const {
  std::lock_guard guard(lock_);
  return passes_;
}

LaneStatsCache::Totals LaneStatsCache::compute(const std::optional<LattixRegistry>& registry,
                                               std::optional<std::size_t> indexedDocuments,
                                               const std::optional<GraphStore>& graph) {
  Totals totals;
  auto& total = totals.total;
  if (indexedDocuments) {
    total.documents = static_cast<std::int64_t>(*indexedDocuments);
  } else if (registry) {
    total.documents = static_cast<std::int64_t>(registry->documentOwners->size());
  }
  if (registry) {
    total.groups = static_cast<std::int64_t>(registry->groups->size());
    total.owners = static_cast<std::int64_t>(registry->ownersDocuments->size());
  }
  if (graph) {
    total.entities = static_cast<std::int64_t>(graph->entities().size());
    total.relationships = static_cast<std::int64_t>(graph->relationships().size());
    std::vector<const Entity*> all;
    for (const auto& [id, entity] : graph->entities()) all.push_back(&entity);
    total.topEntities = top(std::move(all));
  }
  if (!registry) return totals;

  for (const auto& [lane, documents] : *registry->laneDocuments) {
    if (lane.isUnscoped()) continue;
    LaneStats row;
    row.lane = lane;
    row.documents = static_cast<std::int64_t>(documents.size());
    if (auto groups = registry->laneGroups->find(lane); groups != registry->laneGroups->end()) {
      row.groups = static_cast<std::int64_t>(groups->second.size());
    }
    std::set<std::string> owners;
    for (const auto& id : documents) {
      if (auto holders = registry->documentOwners->find(id); holders != registry->documentOwners->end()) {
        for (const auto& owner : holders->second) owners.insert(owner.id);
      }
    }
    row.owners = static_cast<std::int64_t>(owners.size());
    if (graph) {
      std::vector<const Entity*> mentioned;
      for (const auto& [id, entity] : graph->entities()) {
        if (sharesAny(entity.documentIds, documents)) mentioned.push_back(&entity);
      }
      row.entities = static_cast<std::int64_t>(mentioned.size());
      for (const auto& [id, relationship] : graph->relationships()) {
        if (sharesAny(relationship.documentIds, documents)) ++row.relationships;
      }
      row.topEntities = top(std::move(mentioned));
    }
    totals.byLane.emplace(lane, std::move(row));
  }
  for (const auto& [lane, groups] : *registry->laneGroups) {
    if (lane.isUnscoped() || totals.byLane.contains(lane)) continue;
    LaneStats row;
    row.lane = lane;
    row.groups = static_cast<std::int64_t>(groups.size());
    totals.byLane.emplace(lane, std::move(row));
  }
  return totals;
}

}  // namespace lattix
