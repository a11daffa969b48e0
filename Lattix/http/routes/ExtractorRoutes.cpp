#include "Lattix/http/routes/ExtractorRoutes.h"

#include "Lattix/http/routes/LattixRequestContext.h"
#include "Lattix/http/records/JsonAnswer.h"
#include "Lattix/providers/extraction/ExtractorSwitch.h"
#include "http/server/HttpError.h"

#include <spdlog/spdlog.h>

namespace lattix {

ExtractorStatus currentExtractorStatus(GraphExtractorGate& gate, const CodeRelationQueue* relations) {
  const auto state = gate.state();
  ExtractorStatus status;
  status.enabled = state.enabled;
  status.backend = std::string(GraphExtractorGate::rawValue(state.backend));
  status.model = state.model;
  status.loaded = state.loaded;
  status.reading = state.reading;
  status.waiting = state.waiting;
  status.yieldingTo = state.yieldingTo;
  status.readings = state.readings;
  status.lastReadingSeconds = state.lastReadingSeconds;
  status.idleReleaseSeconds = state.idleReleaseSeconds;
  if (relations) {
    status.relationsPending = relations->pending();
    status.relationsRead = relations->read();
    status.relationsDropped = relations->dropped();
  }
  return status;
}

void registerExtractorRoutes(http::server::Router& router, std::shared_ptr<GraphExtractorGate> gate,
                             std::shared_ptr<CodeRelationQueue> relations, kyr::StackMode stack) {
  router.get("/v1/graph/extractor", [gate, relations](const http::server::Request&, http::server::Context&) {
    return jsonAnswer(currentExtractorStatus(*gate, relations.get()));
  });
  router.put("/v1/graph/extractor", [gate, relations, stack = std::move(stack)](const http::server::Request& request,
                                                                                 http::server::Context& context) {
    const auto caller = LattixRequestContext::of(context).callerIdentity;
    if (stack.isLocal() && !(caller && caller->isStack())) {
      throw http::server::HttpError(403, "The extraction switch is the stack's, not one app's.");
    }
    const bool enabled = decodeBody<ExtractorSwitch>(request).enabled;
    gate->setEnabled(enabled);
    if (!enabled && relations) {
      if (const auto letGo = relations->clear(); letGo > 0) {
        context.logger().info("Graph extraction off: {} waiting code relation(s) let go", letGo);
      }
    }
    return jsonAnswer(currentExtractorStatus(*gate, relations.get()));
  });
}

}  // namespace lattix
