#include "Lattix/http/routes/ExtractorRoutes.h"

#include "Lattix/store/request/LattixRequestContext.h"
#include "Lattix/http/records/JsonAnswer.h"
#include "Lattix/providers/extraction/ExtractorSwitch.h"
#include "http/server/HttpError.h"

namespace lattix {

ExtractorStatus currentExtractorStatus(GraphExtractorGate& gate) {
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
  return status;
}

void registerExtractorRoutes(http::server::Router& router, std::shared_ptr<GraphExtractorGate> gate,
                             kyr::StackMode stack) {
  router.get("/v1/graph/extractor", [gate](const http::server::Request&, http::server::Context&) {
    return jsonAnswer(currentExtractorStatus(*gate));
  });
  router.put("/v1/graph/extractor", [gate, stack = std::move(stack)](const http::server::Request& request,
                                                                      http::server::Context& context) {
    const auto caller = LattixRequestContext::of(context).callerIdentity;
    if (stack.isLocal() && !(caller && caller->isStack())) {
      throw http::server::HttpError(403, "The extraction switch is the stack's, not one app's.");
    }
    gate->setEnabled(decodeBody<ExtractorSwitch>(request).enabled);
    return jsonAnswer(currentExtractorStatus(*gate));
  });
}

}  // namespace lattix
