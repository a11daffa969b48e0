#include "Lattix/grpc/LattixGraphServiceImpl.h"

#include "Lattix/graph/GraphStore.h"
#include "Lattix/grpc/LaneStatsMessage.h"
#include "Lattix/grpc/OwnLane.h"
#include "Lattix/grpc/WireCount.h"

namespace lattix {
namespace {

GraphQuery graphQueryOf(const v1::LattixGraphQueryRequest& request, std::optional<std::vector<float>> embedding) {
  GraphQuery query;
  if (!request.entity().empty()) query.entity = request.entity();
  query.embedding = std::move(embedding);
  if (!request.kinds().empty()) {
    query.kinds.emplace();
    for (const auto& kind : request.kinds()) query.kinds->insert(GraphStore::normalizeKind(kind));
  }
  query.hops = request.hops() == 0 ? 1 : request.hops();
  query.limit = request.limit() == 0 ? 20 : request.limit();
  query.includeDocuments = request.include_documents();
  return query;
}

void fill(v1::LattixGraphEntity& out, const GraphResponseEntity& entity) {
  out.set_id(entity.id);
  out.set_name(entity.name);
  out.set_kind(entity.kind);
  out.set_score(entity.score);
  out.set_mention_count(wireCount(entity.mentionCount));
  for (const auto& id : entity.documentIds) out.add_document_ids(id);
}

void fill(v1::LattixGraphRelationship& out, const GraphResponseRelationship& relationship) {
  out.set_id(relationship.id);
  out.set_subject_id(relationship.subjectId);
  out.set_predicate(relationship.predicate);
  out.set_object_id(relationship.objectId);
  out.set_weight(wireCount(relationship.weight));
  for (const auto& id : relationship.documentIds) out.add_document_ids(id);
}

}  // namespace

v1::LattixGraphQueryResponse LattixGraphServiceImpl::query(const v1::LattixGraphQueryRequest& request,
                                                           const LaneCaller& caller) {
  const LaneScope scope = resolver_->scope(caller);
  const DatabaseRequest store = DatabaseRequest::forOwner(request.owner_id(), readLane(scope));

  std::optional<std::vector<float>> embedding;
  if (!request.query().empty()) {
    const auto embedded = embeddingProvider_->run({request.query()}, *database_.logger().base(), EmbeddingRole::query);
    if (!embedded.result.empty()) {
      if (const auto* floats = embedded.result.front().embedding.asFloats()) embedding = *floats;
    }
  }
  database_.waitUntilInitialized();

  const GraphQueryResult result = database_.graphQuery(graphQueryOf(request, std::move(embedding)), store);
  v1::LattixGraphQueryResponse response;
  for (const auto& entity : result.entities) fill(*response.add_entities(), entity);
  for (const auto& relationship : result.relationships) fill(*response.add_relationships(), relationship);
  for (const auto& document : result.documents) {
    auto* out = response.add_documents();
    out->set_id(document.id);
    out->set_name(document.name.value_or(""));
    out->set_owner_id(document.ownerId.value_or(""));
  }
  auto* stats = response.mutable_stats();
  stats->set_entity_count(result.stats.entityCount);
  stats->set_relationship_count(result.stats.relationshipCount);
  if (scope.isStack()) {
    // The map holds the lanes in ascending order of their ids.
    for (const auto& [lane, laneStats] : database_.statsByLane()) *stats->add_lanes() = laneStatsMessage(laneStats);
  }
  return response;
}

}  // namespace lattix
