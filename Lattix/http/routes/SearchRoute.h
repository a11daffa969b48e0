// POST "/v1/search": hybrid search over the documents the caller may see,
// with one hit per ranked partition and, for callers that are not public
// readers, what the knowledge graph contributed.
//
// Lanes: a public reader (shared stack, no secret) searches "public"; the
// stack itself the whole node; an app its own lane; an open stack the
// whole node. An index built by another embedder answers an empty list
// (no "graph", no "hits").
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/graph/GraphStore.h"
#include "Lattix/http/records/SearchResponse.h"
#include "Lattix/index/GraphSearchTrace.h"
#include "Lattix/lanes/LaneResolver.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/store/Database.h"
#include "http/server/Router.h"

#include <memory>
#include <optional>

namespace lattix {

// The graph block of a search answer: the trace's matched entities and the
// ends of its matched and expansion relationships, as far as `graph` holds
// them. Nothing without trace or entities, or when the block would be empty.
std::optional<SearchResponseGraph> buildGraphBlock(const std::optional<GraphSearchTrace>& trace,
                                                   const GraphStore* graph);

void registerSearchRoute(http::server::Router& router, std::shared_ptr<Database> database,
                         std::shared_ptr<EmbeddingProviding> embeddingModelProvider,
                         std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack);

}  // namespace lattix
