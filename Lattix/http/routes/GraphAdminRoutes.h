// Corrections to the knowledge graph, and the extraction policy:
//   POST "/v1/graph/entity/rename"        {"id", "name"}
//   POST "/v1/graph/entity/merge"         {"from", "into"}
//   POST "/v1/graph/entity/delete"        {"id"}
//   POST "/v1/graph/entity/set-kind"      {"id", "kind"}
//   POST "/v1/graph/relationship/delete"  {"id"}
//   POST "/v1/graph/re-extract"           {"document_id", "lattix"}
//   GET and PUT "/v1/graph/policy"        (GraphPolicyRoutes.h)
// The changes answer {"success", "surviving_id"?, "entity_count"?}.
//
// The graph is shared by every app of the stack, so a change is made in the
// caller's own lane (the stack itself has none: 403) and only to what comes
// from that lane's documents alone: an entity or relationship also
// extracted from another lane's documents is read-only, refused with 403
// naming those lanes' apps. On an open stack everything is unscoped and
// nothing is read-only. Renaming, merging or re-kinding an unknown entity
// answers "success" false; deleting one answers true. A re-extraction of a
// document outside the caller's lane, or one that yields nothing, answers
// "success" false.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/lanes/LaneResolver.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/providers/extraction/GraphExtracting.h"
#include "Lattix/store/Database.h"
#include "http/server/Router.h"

#include <memory>

namespace spdlog {
class logger;
}

namespace lattix {

void registerGraphAdminRoutes(http::server::Router& router, std::shared_ptr<Database> database,
                              std::shared_ptr<EmbeddingProviding> embeddingModelProvider,
                              std::shared_ptr<GraphExtracting> graphExtractor,
                              std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack,
                              std::shared_ptr<spdlog::logger> logger);

}  // namespace lattix
