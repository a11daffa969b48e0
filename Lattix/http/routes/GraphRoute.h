// POST "/v1/graph": the knowledge graph as one caller may see it, matched
// by entity name, by a free-text query (embedded to match relationships by
// meaning), or neither (an overview). Reads only.
//
// Body: GraphRequest; defaults hops 1, limit 20, documents included. Kinds
// are trimmed and lower-cased, an empty kind reads as "concept". On a shared
// stack an app reads its own lane, the stack the whole node; a caller
// without identity is refused (401).
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/lanes/LaneResolver.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/store/Database.h"
#include "http/server/Router.h"

#include <memory>

namespace lattix {

void registerGraphRoute(http::server::Router& router, std::shared_ptr<Database> database,
                        std::shared_ptr<EmbeddingProviding> embeddingModelProvider,
                        std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack);

}  // namespace lattix
