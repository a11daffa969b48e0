// The memory node's persisted identity: the file "node-id" in the data
// directory, holding the node UUID's 36 upper-case characters and nothing
// else. Written at the first start and whenever an override is given or the
// file is unusable; otherwise only read.
#pragma once

#include "Lattix/files/Uuid.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace spdlog {
class logger;
}

namespace lattix {

struct NodeIdentity {
  Uuid nodeId;

  struct Override {
    std::optional<Uuid> uuid;
    std::optional<std::string> rejected;  // the trimmed text that is no UUID
  };

  // The node id asked for at start: the option's text, else LATTIX_NODE_ID,
  // whichever is first non-blank after trimming; a rejected candidate ends
  // the search.
  static Override override(const std::optional<std::string>& argument,
                           const std::map<std::string, std::string>& environment);

  // The override (then persisted), else the stored id, else a new random id
  // (then persisted). Write failures are ignored.
  static NodeIdentity load(const std::optional<Uuid>& override, const std::shared_ptr<spdlog::logger>& logger);
};

}  // namespace lattix
