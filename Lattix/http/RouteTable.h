// The memory service's HTTP API: one router, one gate in front of every
// route, and the routes in their fixed order.
//
// The gate depends on the stack: a shared stack puts the stack-secret gate
// first; an open stack, which has no secret to ask for, answers only
// requests addressed to a loopback host, answers cross-origin requests from
// loopback pages only and refuses changes asked by any other page.
//
// Set up once before the server starts; the handlers hold what they are
// given for the life of the process.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/http/routes/HealthRoute.h"
#include "Lattix/lanes/LaneResolver.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/providers/enrichment/CodeRelationQueue.h"
#include "Lattix/providers/extraction/GraphExtractorGate.h"
#include "Lattix/store/Database.h"
#include "Tunk/registration/MothershipRegistrationClient.h"
#include "http/server/Router.h"

#include <memory>

namespace spdlog {
class logger;
}

namespace lattix {

// What the routes work with; one set per process.
struct RouteServices {
  kyr::StackMode stack;
  std::shared_ptr<Database> database;
  std::shared_ptr<const LaneResolver> resolver;
  std::shared_ptr<EmbeddingProviding> embeddingProvider;
  std::shared_ptr<GraphExtractorGate> extractorGate;
  // The queue of code documents waiting for their relations; its counters
  // show in the extraction status.
  std::shared_ptr<CodeRelationQueue> codeRelations;
  std::shared_ptr<spdlog::logger> logger;  // the service's logger
  // The started client of the mothership this node registered with; empty
  // when the node runs standalone, which then has no "/v1/availability".
  std::shared_ptr<tunk::registration::MothershipRegistrationClient> registrationClient = nullptr;
};

void configureRoutes(http::server::Router& router, const RouteServices& services);

}  // namespace lattix
