// What the service core asks of the memory nodes: index one batch on one
// node of the caller's scope, broadcast a removal (of listed documents, or
// of every document of an owner as a choice of its own) to the active nodes
// of the caller's scope, and search every active node of the caller's scope. The node fan-out implements it over
// the nodes' sessions; the core holds one once the service has connected
// its node sessions, and holds none before that.
//
// Implementations are thread-safe, never throw, and log their own refusals.
#pragma once

#include "Quib/core/BatchPutItem.h"
#include "Quib/core/QuibRequest.h"
#include "proto/lattix/v1/query.pb.h"

#include <cstdint>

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

  struct SearchHits {
    // The hits of every node that answered, by ascending score (a stable
    // sort: equal scores keep the order the nodes answered in).
    std::vector<lattix::v1::LattixPartitionResult> results;
    // The nodes' graph traces merged, when any node sent one.
    std::optional<lattix::v1::LattixGraphTrace> trace;
  };

  struct RemoveOutcome {
    // Id texts of the nodes that were asked and did not confirm the removal.
    std::vector<std::string> failedNodes;
    // Nothing was sent: the order itself was invalid (every document of no
    // owner).
    bool refused = false;

    bool succeeded() const { return !refused && failedNodes.empty(); }
  };

  virtual ~MemoryNodes() = default;

  // Asks every active node of the request's scope for its `topK` nearest
  // partitions to the query, at once, and waits for all of them.
  virtual SearchHits fanoutSearch(const std::string& queryText, const QuibRequest& request, std::int64_t topK) = 0;

  // Sends all items in one index request to one node of the request's scope
  // (honouring its requested node ids); success when the node accepted.
  virtual IndexOutcome fanoutIndex(const std::vector<BatchPutItem>& items, const QuibRequest& request) = 0;

  // Asks every active node of the app's scope (only those named in
  // `lattixIds`, when given) to remove the listed documents of the owner;
  // an empty list removes nothing and asks no node. Waits for all answers.
  virtual RemoveOutcome fanoutRemove(const std::vector<std::string>& documentIds, const std::string& ownerId,
                                     const std::optional<std::vector<std::string>>& lattixIds,
                                     const std::optional<kyr::KyrApp>& app) = 0;
  // The same for every document of the owner; refused for an empty owner.
  virtual RemoveOutcome fanoutRemoveAll(const std::string& ownerId,
                                        const std::optional<std::vector<std::string>>& lattixIds,
                                        const std::optional<kyr::KyrApp>& app) = 0;
};

}  // namespace quib
