// GET and PUT "/v1/graph/policy": the node's graph-extraction policy.
//
// Any admitted caller may read it. It governs extraction for every app, so
// on a shared stack only the stack identity may replace it (403 "The
// extraction policy is the stack's, not one app's."; an app's lane is
// resolved first and a failure there is answered 500). A replacement whose
// numbers make no sense is refused with 400 before anything is stored:
// "max_entities" and "max_relationships" must lie in 0...1000,
// "hub_degree_cap" in 0...1000000.
#pragma once

#include "Lattix/lanes/LaneResolver.h"
#include "http/server/Router.h"

#include <memory>

namespace spdlog {
class logger;
}

namespace lattix {

void registerGraphPolicyRoutes(http::server::Router& router, std::shared_ptr<const LaneResolver> resolver,
                               kyr::StackMode stack, std::shared_ptr<spdlog::logger> logger);

}  // namespace lattix
