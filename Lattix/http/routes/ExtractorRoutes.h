// GET and PUT "/v1/graph/extractor": the graph-extraction status, and the
// switch that turns extraction on or off for the whole node.
//
// The switch is node-wide, so on a shared stack only the stack identity may
// turn it (403 "The extraction switch is the stack's, not one app's." for
// apps and callers without identity, before the body is read); on an open
// stack anyone may. A PUT body is {"enabled": Bool}; one that does not
// decode is answered 400. Both answer the status read afterwards.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/http/records/ExtractorStatus.h"
#include "Lattix/providers/extraction/GraphExtractorGate.h"
#include "http/server/Router.h"

#include <memory>

namespace lattix {

// The gate's status. This node runs no code-relation queue and no GPU
// runtime, so its relation counters are 0 and "gpu" is absent.
ExtractorStatus currentExtractorStatus(GraphExtractorGate& gate);

void registerExtractorRoutes(http::server::Router& router, std::shared_ptr<GraphExtractorGate> gate,
                             kyr::StackMode stack);

}  // namespace lattix
