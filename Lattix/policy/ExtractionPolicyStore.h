// The process's one graph-extraction policy: read once from the state file
// "graph-extraction-policy" (the default policy when there is none or it
// cannot be read; the default is not written), replaced as a whole by the
// policy route. Any thread may call both; the value is read and replaced
// under a lock, the file read and written outside it, and a load never
// replaces a policy that an update stored meanwhile.
#pragma once

#include "Lattix/policy/ExtractionPolicy.h"

#include <memory>

namespace spdlog {
class logger;
}

namespace lattix {

class ExtractionPolicyStore {
 public:
  ExtractionPolicyStore() = delete;

  static ExtractionPolicy current();
  // Replaces the cached policy, then writes the file (a failed write is
  // logged on `logger` and the new policy stays in force).
  static void update(const ExtractionPolicy& policy, const std::shared_ptr<spdlog::logger>& logger);
};

}  // namespace lattix
