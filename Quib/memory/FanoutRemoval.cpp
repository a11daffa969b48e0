// Removal, documents and statistics fan-outs.

#include "Quib/memory/LattixFanout.h"

#include "Quib/memory/NodeTasks.h"

#include <algorithm>

namespace quib {
namespace {

using tunk::registration::LattixNode;

std::vector<LattixNode> keepListed(std::vector<LattixNode> nodes, const std::optional<std::vector<std::string>>& ids) {
  if (!ids) return nodes;
  std::erase_if(nodes, [&](const LattixNode& node) {
    return std::find(ids->begin(), ids->end(), nodeIdText(node)) == ids->end();
  });
  return nodes;
}

}  // namespace

MemoryNodes::RemoveOutcome LattixFanout::removeOn(const tunk::wire::RemoveOrder& order,
                                                  const std::vector<LattixNode>& nodes) const {
  RemoveOutcome outcome;
  runPerNode<std::pair<std::string, bool>>(
      nodes,
      [&](const LattixNode& node) {
        const auto answer = askNode([&] { return client_->remove(order, node); });
        return std::pair{nodeIdText(node), answer && answer->success()};
      },
      [&](std::pair<std::string, bool> result) {
        if (!result.second) outcome.failedNodes.push_back(std::move(result.first));
      });
  std::sort(outcome.failedNodes.begin(), outcome.failedNodes.end());
  if (!outcome.failedNodes.empty()) {
    std::string names;
    for (const auto& id : outcome.failedNodes) names += (names.empty() ? "" : ", ") + id;
    core_.logger().warning("fanoutRemove: Lattix " + names + " did not confirm the removal",
                           {.event = "Remove Document", .ownerId = order.request().owner_id()});
  }
  return outcome;
}

MemoryNodes::RemoveOutcome LattixFanout::fanoutRemove(const std::vector<std::string>& documentIds,
                                                      const std::string& ownerId,
                                                      const std::optional<std::vector<std::string>>& lattixIds,
                                                      const std::optional<kyr::KyrApp>& app) {
  // No document named: nothing to remove (never every document).
  if (!client_ || documentIds.empty()) return {};
  const auto nodes = keepListed(activeNodes(app), lattixIds);
  const auto lane = core_.lane(app);
  if (!lane) return {};
  return removeOn(tunk::wire::RemoveOrder::documents(ownerId, documentIds, *lane), nodes);
}

MemoryNodes::RemoveOutcome LattixFanout::fanoutRemoveAll(const std::string& ownerId,
                                                         const std::optional<std::vector<std::string>>& lattixIds,
                                                         const std::optional<kyr::KyrApp>& app) {
  if (ownerId.empty()) {
    core_.logger().warning("fanoutRemove: removing every document needs an owner id — nothing removed",
                           {.event = "Remove Document"});
    RemoveOutcome refused;
    refused.refused = true;
    return refused;
  }
  if (!client_) return {};
  const auto nodes = keepListed(activeNodes(app), lattixIds);
  const auto lane = core_.lane(app);
  if (!lane) return {};
  return removeOn(tunk::wire::RemoveOrder::everyDocument(ownerId, *lane), nodes);
}

std::optional<std::vector<lattix::v1::LattixDocumentContent>> LattixFanout::documents(
    const std::string& ownerId, const std::vector<std::string>& documentIds,
    const std::optional<std::vector<std::string>>& lattixIds, const std::optional<kyr::KyrApp>& app) const {
  if (!client_) return std::nullopt;
  const auto nodes = nodesForOwner(ownerId, lattixIds, app, true);
  if (nodes.empty()) return std::nullopt;
  const auto lane = core_.lane(app);
  if (!lane) return std::nullopt;

  lattix::v1::LattixDocumentsRequest request;
  request.set_owner_id(ownerId);
  for (const auto& id : documentIds) request.add_document_ids(id);
  request.set_include_embeddings(false);
  request.set_lane(*lane);

  std::optional<std::vector<lattix::v1::LattixDocumentContent>> merged;
  runPerNode<std::optional<lattix::v1::LattixDocumentsResponse>>(
      nodes, [&](const LattixNode& node) { return askNode([&] { return client_->documents(request, node); }); },
      [&](std::optional<lattix::v1::LattixDocumentsResponse> answer) {
        if (!answer) return;
        if (!merged) merged.emplace();
        for (auto& document : *answer->mutable_documents()) merged->push_back(std::move(document));
      });
  return merged;
}

std::map<std::string, lattix::v1::LattixStatsResponse> LattixFanout::stats(
    const std::optional<kyr::KyrApp>& app) const {
  if (!client_) return {};
  const auto nodes = activeNodes(app);
  if (nodes.empty()) return {};
  const auto lane = core_.lane(app);
  if (!lane) return {};

  lattix::v1::LattixStatsRequest request;
  request.set_lane(*lane);
  std::map<std::string, lattix::v1::LattixStatsResponse> byNode;
  using Answer = std::pair<std::string, std::optional<lattix::v1::LattixStatsResponse>>;
  runPerNode<Answer>(
      nodes,
      [&](const LattixNode& node) {
        return Answer{nodeIdText(node), askNode([&] { return client_->stats(request, node); })};
      },
      [&](Answer answer) {
        if (answer.second) byNode[answer.first] = std::move(*answer.second);
      });
  return byNode;
}

}  // namespace quib
