// GET and PUT "/v1/graph/extractor": the graph-extraction status, and the
// switch that turns extraction on or off for the whole node.
//
// The switch is node-wide, so on a shared stack only the stack identity may
// turn it (403 "The extraction switch is the stack's, not one app's." for
// apps and callers without identity, before the body is read); on an open
// stack anyone may. A PUT body is {"enabled": Bool}; one that does not
// decode is answered 400. Switching off also lets go of the code-relation
// readings still waiting (logged at info level with their number when there
// were any); switching on leaves them alone. Both answer the status read
// afterwards.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/http/records/ExtractorStatus.h"
#include "Lattix/providers/enrichment/CodeRelationQueue.h"
#include "Lattix/providers/extraction/GraphExtractorGate.h"
#include "http/server/Router.h"

#include <memory>

namespace lattix {

// The gate's status with the counters of the code-relation queue, all 0
// when the node runs none (`relations` null). The node runs no GPU runtime,
// so "gpu" is absent.
ExtractorStatus currentExtractorStatus(GraphExtractorGate& gate, const CodeRelationQueue* relations);

// `relations` may be null: a node without a code-relation queue.
void registerExtractorRoutes(http::server::Router& router, std::shared_ptr<GraphExtractorGate> gate,
                             std::shared_ptr<CodeRelationQueue> relations, kyr::StackMode stack);

}  // namespace lattix
