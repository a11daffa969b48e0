#include "Lattix/http/routes/SearchRoute.h"

#include "Lattix/http/routes/LattixRequestContext.h"
#include "Lattix/http/records/JsonAnswer.h"
#include "Lattix/http/records/RequestRecords.h"
#include "Lattix/files/Uuid.h"
#include "http/server/HttpError.h"

#include <spdlog/logger.h>

namespace lattix {
namespace {

kyr::LaneID searchLane(const kyr::StackMode& stack, const LaneResolver& resolver, const LattixRequestContext& caller) {
  if (!stack.isLocal()) return kyr::LaneID::unscoped();
  if (caller.publicReader) return publicAccessLane();
  if (!caller.callerIdentity) throw http::server::HttpError(401, "Missing or wrong X-Morvane-Secret");
  if (caller.callerIdentity->app()) return resolver.lane(*caller.callerIdentity->app());
  return kyr::LaneID::unscoped();
}

}  // namespace

std::optional<SearchResponseGraph> buildGraphBlock(const std::optional<GraphSearchTrace>& trace,
                                                   const GraphStore* graph) {
  if (!trace || !graph || graph->entities().empty()) return std::nullopt;
  IdSet relationshipIds(trace->matchedRelationshipIds.begin(), trace->matchedRelationshipIds.end());
  relationshipIds.insert(trace->expansionEdges.begin(), trace->expansionEdges.end());
  IdSet entityIds(trace->matchedEntityIds.begin(), trace->matchedEntityIds.end());
  for (auto& id : graph->endpointIds(relationshipIds)) entityIds.insert(id);

  SearchResponseGraph block;
  const auto& entities = graph->entities();
  for (const auto& id : entityIds) {
    if (auto it = entities.find(id); it != entities.end()) {
      block.entities.push_back({it->second.id, it->second.name, it->second.kind});
    }
  }
  for (const auto& id : relationshipIds) {
    const auto relationship = graph->relationships().find(id);
    if (relationship == graph->relationships().end()) continue;
    const auto subject = entities.find(relationship->second.subjectId);
    const auto object = entities.find(relationship->second.objectId);
    if (subject == entities.end() || object == entities.end()) continue;
    block.relationships.push_back({subject->second.name, relationship->second.predicate, object->second.name,
                                   relationship->second.weight});
  }
  block.expandedDocuments = trace->expandedDocumentCount;
  if (block.entities.empty() && block.relationships.empty() && block.expandedDocuments < 1) return std::nullopt;
  return block;
}

void registerSearchRoute(http::server::Router& router, std::shared_ptr<Database> database,
                         std::shared_ptr<EmbeddingProviding> embeddingModelProvider,
                         std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack) {
  router.post("/v1/search", [database = std::move(database), provider = std::move(embeddingModelProvider),
                             resolver = std::move(resolver), stack = std::move(stack)](
                                const http::server::Request& request, http::server::Context& context) {
    const auto body = decodeBody<SearchRequest>(request);
    const auto caller = LattixRequestContext::of(context);
    const auto lane = searchLane(stack, *resolver, caller);
    if (database->vectorRefusal()) return jsonAnswer(SearchResponse{"list", {}, {}, std::nullopt, std::nullopt});

    const std::string searchId = "search-" + Uuid::random().text();
    context.logger().info("Received search request (ID: {}) for model: {}", searchId, body.model.value_or("Default"));
    const auto scoped = body.lattix.withRequestID(Uuid::random().text()).scoped(lane);
    const auto result = database->search(body.query, scoped, provider.get(), body.expand);

    std::vector<SearchHit> hits;
    for (std::size_t i = 0; i < result.partitions.size(); ++i) {
      const auto& partition = result.partitions[i];
      const auto header = database->documentHeader(partition.documentId, partition.ownerId, result.registry);
      hits.push_back({partition.documentId, partition.id, i < result.scores.size() ? result.scores[i] : 0.0f,
                      partition.mediaType, header.name, header.groupId});
    }
    std::optional<SearchResponseGraph> graph;
    if (!caller.publicReader) graph = buildGraphBlock(result.trace, result.graph ? &*result.graph : nullptr);
    return jsonAnswer(SearchResponse{"list", result.context, result.references, std::move(graph), std::move(hits)});
  });
}

}  // namespace lattix
