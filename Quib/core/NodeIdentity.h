// The chat service's own node id, kept in the plain-text file "node-id" of
// the data directory: the UUID's 36 upper-case characters and nothing else.
// Written once, when no valid id is on disk; otherwise only read. Memory
// nodes see it as the id of the service they register with.
#pragma once

#include "platform/ids/Uuid.h"

#include <memory>

namespace spdlog {
class logger;
}

namespace quib {

struct NodeIdentity {
  platform::ids::Uuid nodeId;

  // The stored id (white space and line ends around it ignored, any letter
  // case), else a new random id, written privately and atomically and logged
  // as "NodeIdentity: generated node-id <id>" at info level. A failed write
  // is not reported: the next start then makes another id.
  static NodeIdentity load(const std::shared_ptr<spdlog::logger>& logger);
};

}  // namespace quib
