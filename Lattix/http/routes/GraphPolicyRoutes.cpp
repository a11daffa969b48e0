#include "Lattix/http/routes/GraphPolicyRoutes.h"

#include "Lattix/http/routes/LattixRequestContext.h"
#include "Lattix/http/records/JsonAnswer.h"
#include "Lattix/policy/ExtractionPolicyStore.h"
#include "http/server/HttpError.h"

#include <spdlog/logger.h>

#include <cstdint>
#include <string>

namespace lattix {
namespace {

constexpr std::int64_t maxPerDocument = 1000;
constexpr std::int64_t maxHubDegreeCap = 1'000'000;

void requireWithin(std::int64_t value, std::int64_t highest, const char* key) {
  if (value < 0 || value > highest) {
    throw http::server::HttpError(400, std::string("'") + key + "' must lie between 0 and " + std::to_string(highest) +
                                           ".");
  }
}

void validate(const ExtractionPolicy& policy) {
  requireWithin(policy.maxEntities, maxPerDocument, "max_entities");
  requireWithin(policy.maxRelationships, maxPerDocument, "max_relationships");
  if (policy.hubDegreeCap) requireWithin(*policy.hubDegreeCap, maxHubDegreeCap, "hub_degree_cap");
}

}  // namespace

void registerGraphPolicyRoutes(http::server::Router& router, std::shared_ptr<const LaneResolver> resolver,
                               kyr::StackMode stack, std::shared_ptr<spdlog::logger> logger) {
  router.get("/v1/graph/policy", [](const http::server::Request&, http::server::Context&) {
    return jsonAnswer(ExtractionPolicyStore::current());
  });
  router.put("/v1/graph/policy", [resolver = std::move(resolver), stack = std::move(stack), logger = std::move(logger)](
                                     const http::server::Request& request, http::server::Context& context) {
    if (stack.isLocal()) {
      const auto caller = LattixRequestContext::of(context).callerIdentity;
      if (caller && caller->app()) resolver->lane(*caller->app());
      if (!(caller && caller->isStack())) {
        throw http::server::HttpError(403, "The extraction policy is the stack's, not one app's.");
      }
    }
    const auto policy = decodeBody<ExtractionPolicy>(request);
    validate(policy);
    ExtractionPolicyStore::update(policy, logger);
    const bool coMention = policy.coMention && policy.coMention->enabled;
    context.logger().info("Extraction policy updated — {} kind(s), coMention={}", policy.kinds.size(),
                          coMention ? "true" : "false");
    return jsonAnswer(ExtractionPolicyStore::current());
  });
}

}  // namespace lattix
