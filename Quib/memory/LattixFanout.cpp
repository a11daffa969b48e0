// The fan-out frame (node choice, lane, nodes of an owner), search and
// indexing.

#include "Quib/memory/LattixFanout.h"

#include "Quib/memory/LattixFanoutRequests.h"
#include "Quib/memory/NodeTasks.h"

#include <algorithm>
#include <set>

namespace quib {
namespace {

bool listed(const std::vector<std::string>& ids, const tunk::registration::LattixNode& node) {
  return std::find(ids.begin(), ids.end(), nodeIdText(node)) != ids.end();
}

std::string quotedList(const std::vector<std::string>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + ids[i] + "\"";
  }
  return text + "]";
}

}  // namespace

std::string nodeIdText(const tunk::registration::LattixNode& node) { return node.lattixId.text(); }

LattixFanout::LattixFanout(QuibCore& core, std::shared_ptr<tunk::session::LattixQueryClient> client)
    : core_(core), client_(std::move(client)) {}

std::vector<LattixFanout::LattixNode> LattixFanout::activeNodes(const std::optional<kyr::KyrApp>& app) const {
  return core_.registryMutator().activeNodes(core_.nodeScope(app));
}

std::vector<LattixFanout::LattixNode> LattixFanout::nodesForOwner(
    const std::string& ownerId, const std::optional<std::vector<std::string>>& lattixIds,
    const std::optional<kyr::KyrApp>& app, bool fallBack) const {
  auto nodes = activeNodes(app);
  if (lattixIds && !lattixIds->empty()) {
    std::vector<LattixNode> named;
    for (const auto& node : nodes) {
      if (listed(*lattixIds, node)) named.push_back(node);
    }
    if (!named.empty() || !fallBack) return named;
  }
  return core_.registryMutator().lattixNodesForOwner(ownerId, nodes);
}

MemoryNodes::SearchHits LattixFanout::search(const std::string& queryText, const QuibRequest& request,
                                                std::int64_t topK) const {
  if (!client_) return {};
  const auto nodes = activeNodes(request.callerApp);
  if (nodes.empty()) return {};
  const auto wire = LattixFanoutRequests::search(queryText, request, topK, core_.lane(request.callerApp));
  if (!wire) return {};

  SearchHits merged;
  std::set<std::string> entityIds;
  std::set<std::string> edgeIds;
  std::int64_t expandedDocuments = 0;
  bool traced = false;
  runPerNode<std::optional<lattix::v1::LattixSearchResponse>>(
      nodes, [&](const LattixNode& node) { return askNode([&] { return client_->search(*wire, node); }); },
      [&](std::optional<lattix::v1::LattixSearchResponse> answer) {
        if (!answer) return;
        for (auto& hit : *answer->mutable_results()) merged.results.push_back(std::move(hit));
        if (!answer->has_trace()) return;
        const auto& trace = answer->trace();
        entityIds.insert(trace.matched_entity_ids().begin(), trace.matched_entity_ids().end());
        edgeIds.insert(trace.expansion_edge_ids().begin(), trace.expansion_edge_ids().end());
        expandedDocuments += trace.expanded_document_count();
        traced = true;
      });
  std::stable_sort(merged.results.begin(), merged.results.end(),
                   [](const auto& a, const auto& b) { return a.score() < b.score(); });
  if (traced) {
    lattix::v1::LattixGraphTrace trace;
    for (const auto& id : entityIds) trace.add_matched_entity_ids(id);
    for (const auto& id : edgeIds) trace.add_expansion_edge_ids(id);
    trace.set_expanded_document_count(LattixFanoutRequests::wireInt32(expandedDocuments));
    merged.trace = std::move(trace);
  }
  return merged;
}

MemoryNodes::SearchHits LattixFanout::fanoutSearch(const std::string& queryText, const QuibRequest& request,
                                                   std::int64_t topK) {
  return search(queryText, request, topK);
}

MemoryNodes::IndexOutcome LattixFanout::index(const std::vector<BatchPutItem>& items, const QuibRequest& request,
                                              const std::optional<LattixNode>& targetNode) const {
  if (!client_) return {};
  const LogSubject subject{.requestId = request.requestID, .ownerId = request.ownerId};
  const auto refuse = [&](const std::string& message) {
    core_.logger().warning("fanoutIndex: " + message, subject);
    return IndexOutcome{};
  };
  const auto scope = core_.nodeScope(request.callerApp);

  std::optional<LattixNode> storage;
  if (targetNode) {
    if (!scope.admits(*targetNode)) {
      return refuse("Lattix " + nodeIdText(*targetNode) + " is outside the caller's scope — not indexed");
    }
    storage = targetNode;
  } else if (request.lattixIds && !request.lattixIds->empty()) {
    for (const auto& node : core_.registryMutator().activeNodes(scope)) {
      if (listed(*request.lattixIds, node)) {
        storage = node;
        break;
      }
    }
    if (!storage) {
      return refuse("requested lattixIds " + quotedList(*request.lattixIds) + " not found among the caller's active nodes");
    }
  } else {
    const auto available = core_.registryMutator().availableForStorage(scope);
    if (available.empty()) return refuse("no Lattix available for storage");
    storage = available.front();
  }

  const auto wire = LattixFanoutRequests::index(items, request, core_.lane(request.callerApp));
  if (!wire) return refuse("no lane for the caller — not indexed");

  const std::string id = nodeIdText(*storage);
  const auto answer = askNode([&] { return client_->index(*wire, *storage); });
  if (!answer) {
    refuse("no response from Lattix " + id + " — session may have dropped");
    return {false, id};
  }
  if (!answer->success()) {
    refuse("Lattix " + id + " signalled backpressure (success=false)");
    return {false, id};
  }
  return {true, id};
}

MemoryNodes::IndexOutcome LattixFanout::fanoutIndex(const std::vector<BatchPutItem>& items,
                                                    const QuibRequest& request) {
  return index(items, request, std::nullopt);
}

}  // namespace quib
