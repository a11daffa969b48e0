// What the service core asks of the memory nodes when it writes: index one
// batch on one node of the caller's scope, and broadcast a removal to the
// active nodes of the caller's scope. The node fan-out implements it over
// the nodes' sessions; the core holds one once the service has connected
// its node sessions, and holds none before that.
//
// Implementations are thread-safe, never throw, and log their own refusals.
#pragma once

#include "Quib/core/BatchPutItem.h"
#include "Quib/core/QuibRequest.h"

#include <optional>
#include <string>
#include <vector>

namespace quib {

class MemoryNodes {
 public:
  struct IndexOutcome {
    bool success = false;
    // The node that was asked, when one was.
    std::optional<std::string> lattixId;
  };

  virtual ~MemoryNodes() = default;

  // Sends all items in one index request to one node of the request's scope
  // (honouring its requested node ids); success when the node accepted.
  virtual IndexOutcome fanoutIndex(const std::vector<BatchPutItem>& items, const QuibRequest& request) = 0;

  // Asks every active node of the app's scope (only those named in
  // `lattixIds`, when given) to remove the owner's documents; an empty id
  // list means every document of the owner. Waits for all answers.
  virtual void fanoutRemove(const std::vector<std::string>& documentIds, const std::string& ownerId,
                            const std::optional<std::vector<std::string>>& lattixIds,
                            const std::optional<kyr::KyrApp>& app) = 0;
};

}  // namespace quib
