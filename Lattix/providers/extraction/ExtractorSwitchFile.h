// The graph-extraction switch kept in the service's data directory, as the
// state file "graph-extractor" (a binary property list written privately and
// atomically by the store's file persistence).
#pragma once

#include "Lattix/providers/extraction/GraphExtractorGate.h"

#include <memory>

namespace lattix {

// The switch file of the configured data directory; read and write
// failures are logged to `logger`.
GraphExtractorGate::SwitchFile extractorSwitchFile(std::shared_ptr<spdlog::logger> logger);

}  // namespace lattix
