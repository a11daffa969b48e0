#include "Lattix/http/routes/GraphAdminRoutes.h"

#include "Lattix/http/records/GraphAdminRecords.h"
#include "Lattix/http/records/JsonAnswer.h"
#include "Lattix/http/routes/CallerLane.h"
#include "Lattix/http/routes/GraphPolicyRoutes.h"
#include "Lattix/files/Uuid.h"
#include "http/server/HttpError.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lattix {
namespace {

using http::server::Context;
using http::server::HttpError;
using http::server::Request;
using Mutation = TableMutator::GraphMutation;

// Refuses the change when the item also comes from documents of `otherLanes`.
void requireProvenance(const std::set<kyr::LaneID>& otherLanes, const LaneResolver& resolver, std::string_view what) {
  if (otherLanes.empty()) return;
  std::vector<std::string> names;
  for (const auto& lane : otherLanes) names.push_back(resolver.appName(lane));
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  throw HttpError(403, std::string(what) + " also comes from " + joined + "'s documents and is read-only here.");
}

GraphMutationResponse survivor(std::optional<std::string> id) {
  return {id.has_value(), std::move(id), std::nullopt};
}

// The services every change holds.
struct GraphChanges {
  std::shared_ptr<Database> database;
  std::shared_ptr<const LaneResolver> resolver;
  kyr::StackMode stack;

  // The write lane, after the entity's provenance check.
  void requireOwnEntities(const Context& context, const std::vector<std::string>& entityIds,
                          std::string_view what) const {
    const auto lane = writeLane(stack, *resolver, context);
    std::set<kyr::LaneID> others;
    for (const auto& id : entityIds) others.merge(database->foreignLanesOfEntity(id, lane));
    requireProvenance(others, *resolver, what);
  }

  std::optional<std::string> apply(const Mutation& mutation) const {
    return database->mutateGraph(mutation);
  }
};

void registerEntityChanges(http::server::Router& router, const GraphChanges& changes) {
  router.post("/v1/graph/entity/rename", [changes](const Request& request, Context& context) {
    const auto body = decodeBody<GraphEntityMutationRequest>(request);
    if (!body.name || body.name->empty()) throw HttpError(400, "Provide 'name'.");
    changes.requireOwnEntities(context, {body.id}, "This entity");
    return jsonAnswer(survivor(changes.apply(TableMutator::Rename{body.id, *body.name})));
  });
  router.post("/v1/graph/entity/merge", [changes](const Request& request, Context& context) {
    const auto body = decodeBody<GraphMergeRequest>(request);
    changes.requireOwnEntities(context, {body.from, body.into}, "One of these entities");
    return jsonAnswer(survivor(changes.apply(TableMutator::Merge{body.from, body.into})));
  });
  router.post("/v1/graph/entity/delete", [changes](const Request& request, Context& context) {
    const auto body = decodeBody<GraphEntityMutationRequest>(request);
    changes.requireOwnEntities(context, {body.id}, "This entity");
    changes.apply(TableMutator::DeleteEntity{body.id});
    return jsonAnswer(GraphMutationResponse{true, std::nullopt, std::nullopt});
  });
  router.post("/v1/graph/entity/set-kind", [changes](const Request& request, Context& context) {
    const auto body = decodeBody<GraphEntityMutationRequest>(request);
    if (!body.kind || body.kind->empty()) throw HttpError(400, "Provide 'kind'.");
    changes.requireOwnEntities(context, {body.id}, "This entity");
    return jsonAnswer(survivor(changes.apply(TableMutator::SetKind{body.id, *body.kind})));
  });
  router.post("/v1/graph/relationship/delete", [changes](const Request& request, Context& context) {
    const auto body = decodeBody<GraphRelationshipDeleteRequest>(request);
    const auto lane = writeLane(changes.stack, *changes.resolver, context);
    requireProvenance(changes.database->foreignLanesOfRelationship(body.id, lane), *changes.resolver,
                      "This relationship");
    changes.apply(TableMutator::DeleteRelationship{body.id});
    return jsonAnswer(GraphMutationResponse{true, std::nullopt, std::nullopt});
  });
}

}  // namespace

void registerGraphAdminRoutes(http::server::Router& router, std::shared_ptr<Database> database,
                              std::shared_ptr<EmbeddingProviding> embeddingModelProvider,
                              std::shared_ptr<GraphExtracting> graphExtractor,
                              std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack,
                              std::shared_ptr<spdlog::logger> logger) {
  const GraphChanges changes{database, resolver, stack};
  registerEntityChanges(router, changes);
  router.post("/v1/graph/re-extract", [changes, extractor = std::move(graphExtractor),
                                       provider = std::move(embeddingModelProvider)](const Request& request,
                                                                                     Context& context) {
    const auto body = decodeBody<GraphReExtractRequest>(request);
    const auto lane = writeLane(changes.stack, *changes.resolver, context);
    const auto scoped = body.lattix.withRequestID(Uuid::random().text()).scoped(lane);
    const auto count = changes.database->reExtract(body.documentId, *extractor, *provider, scoped);
    return jsonAnswer(GraphMutationResponse{count.has_value(), std::nullopt, count});
  });
  registerGraphPolicyRoutes(router, std::move(resolver), std::move(stack), std::move(logger));
}

}  // namespace lattix
