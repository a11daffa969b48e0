// The knowledge-graph query across the nodes, and the group and document
// updates sent to every node of the scope.

#include "Quib/memory/LattixFanout.h"

#include "Quib/memory/LattixFanoutRequests.h"
#include "Quib/memory/LattixGroups.h"
#include "Quib/memory/NodeTasks.h"

#include <algorithm>
#include <set>

namespace quib {
namespace {

using tunk::registration::LattixNode;
using lattix::v1::LattixGraphQueryResponse;

template <class Repeated>
void uniteDocumentIds(Repeated& kept, const Repeated& incoming) {
  std::set<std::string> ids(kept.begin(), kept.end());
  ids.insert(incoming.begin(), incoming.end());
  kept.Clear();
  for (const auto& id : ids) kept.Add(std::string(id));
}

// Folds the nodes' graph answers together: entities and relationships by
// id (counts and weights added, the higher score kept, document ids
// united), documents by id (the first kept), statistics summed.
class GraphMerge {
 public:
  void add(const LattixGraphQueryResponse& answer) {
    for (const auto& entity : answer.entities()) {
      auto [kept, first] = entities_.try_emplace(entity.id(), entity);
      if (first) {
        uniteDocumentIds(*kept->second.mutable_document_ids(), {});
        continue;
      }
      kept->second.set_mention_count(kept->second.mention_count() + entity.mention_count());
      kept->second.set_score(std::max(kept->second.score(), entity.score()));
      uniteDocumentIds(*kept->second.mutable_document_ids(), entity.document_ids());
    }
    for (const auto& relationship : answer.relationships()) {
      auto [kept, first] = relationships_.try_emplace(relationship.id(), relationship);
      if (first) {
        uniteDocumentIds(*kept->second.mutable_document_ids(), {});
        continue;
      }
      kept->second.set_weight(kept->second.weight() + relationship.weight());
      uniteDocumentIds(*kept->second.mutable_document_ids(), relationship.document_ids());
    }
    for (const auto& document : answer.documents()) documents_.try_emplace(document.id(), document);
    entityCount_ += answer.stats().entity_count();
    relationshipCount_ += answer.stats().relationship_count();
  }

  LattixGraphQueryResponse result() && {
    LattixGraphQueryResponse merged;
    for (auto& [id, entity] : entities_) *merged.add_entities() = std::move(entity);
    for (auto& [id, relationship] : relationships_) *merged.add_relationships() = std::move(relationship);
    for (auto& [id, document] : documents_) *merged.add_documents() = std::move(document);
    std::stable_sort(merged.mutable_entities()->begin(), merged.mutable_entities()->end(),
                     [](const auto& a, const auto& b) { return a.score() > b.score(); });
    std::stable_sort(merged.mutable_relationships()->begin(), merged.mutable_relationships()->end(),
                     [](const auto& a, const auto& b) { return a.weight() > b.weight(); });
    merged.mutable_stats()->set_entity_count(entityCount_);
    merged.mutable_stats()->set_relationship_count(relationshipCount_);
    return merged;
  }

 private:
  std::map<std::string, lattix::v1::LattixGraphEntity> entities_;
  std::map<std::string, lattix::v1::LattixGraphRelationship> relationships_;
  // Ascending by id, the order documents are returned in.
  std::map<std::string, lattix::v1::LattixGraphDocument> documents_;
  std::int64_t entityCount_ = 0;
  std::int64_t relationshipCount_ = 0;
};

// Asks every node with `ask(node)`, which yields the node's `success` or
// nothing when the node did not answer.
template <class Ask>
LattixFanout::UpdateOutcome updateOn(const std::vector<LattixNode>& nodes, Ask ask) {
  LattixFanout::UpdateOutcome outcome;
  using Answer = std::pair<std::string, std::optional<bool>>;
  runPerNode<Answer>(
      nodes, [&](const LattixNode& node) { return Answer{nodeIdText(node), ask(node)}; },
      [&](Answer answer) {
        if (!answer.second) {
          outcome.failedNodes.push_back(std::move(answer.first));
        } else {
          outcome.applied = outcome.applied || *answer.second;
        }
      });
  std::sort(outcome.failedNodes.begin(), outcome.failedNodes.end());
  return outcome;
}

}  // namespace

LattixGraphQueryResponse LattixFanout::graph(const std::string& ownerId, const std::optional<std::string>& entity,
                                             const std::optional<std::string>& query,
                                             const std::vector<std::string>& kinds, std::int64_t hops,
                                             std::int64_t limit, bool includeDocuments,
                                             const std::optional<kyr::KyrApp>& app) const {
  if (!client_) return {};
  const auto nodes = activeNodes(app);
  if (nodes.empty()) return {};
  const auto lane = core_.lane(app);
  if (!lane) return {};

  lattix::v1::LattixGraphQueryRequest request;
  request.set_owner_id(ownerId);
  request.set_entity(entity.value_or(""));
  request.set_query(query.value_or(""));
  for (const auto& kind : kinds) request.add_kinds(kind);
  request.set_hops(LattixFanoutRequests::wireInt32(hops));
  request.set_limit(LattixFanoutRequests::wireInt32(limit));
  request.set_include_documents(includeDocuments);
  request.set_lane(*lane);

  GraphMerge merge;
  runPerNode<std::optional<LattixGraphQueryResponse>>(
      nodes, [&](const LattixNode& node) { return askNode([&] { return client_->graph(request, node); }); },
      [&](std::optional<LattixGraphQueryResponse> answer) {
        if (answer) merge.add(*answer);
      });
  return std::move(merge).result();
}

LattixFanout::UpdateOutcome LattixFanout::updateGroup(const std::string& groupId, const std::string& ownerId,
                                                      const std::optional<std::string>& access,
                                                      const std::optional<std::string>& label,
                                                      const std::optional<std::string>& description,
                                                      const std::optional<std::vector<std::string>>& tags,
                                                      bool updateMetadata,
                                                      const std::optional<kyr::KyrApp>& app) const {
  if (!client_) return {};
  const auto nodes = activeNodes(app);
  if (nodes.empty()) return {};
  const auto lane = core_.lane(app);
  if (!lane) return {};

  lattix::v1::LattixUpdateGroupRequest request;
  request.set_owner_id(ownerId);
  request.set_group_id(groupId);
  if (access) request.set_access(*access);
  if (label) request.set_label(*label);
  if (description) request.set_group_description(*description);
  if (tags) {
    for (const auto& tag : *tags) request.add_tags(tag);
  }
  // A node replaces a group's description and tags together; with neither
  // given there is nothing to change.
  request.set_update_metadata(updateMetadata && (description || tags));
  request.set_lane(*lane);
  const bool keepsSome = request.update_metadata() && (!description || !tags);

  return updateOn(nodes, [&](const LattixNode& node) -> std::optional<bool> {
    auto own = request;
    if (keepsSome) {
      // The node would clear the field left unset: send its current value.
      std::optional<Group> current;
      bool listed = false;
      for (auto& group : listEveryGroup(ownerId, *lane, node, &listed)) {
        if (group.id == groupId && group.ownerId == ownerId) current = std::move(group);
      }
      if (!listed) return std::nullopt;
      if (!current) {
        own.set_update_metadata(false);
      } else if (!description) {
        if (current->metadata && current->metadata->description) own.set_group_description(*current->metadata->description);
      } else if (current->metadata) {
        for (const auto& tag : current->metadata->tags) own.add_tags(tag);
      }
    }
    const auto answer = askNode([&] { return client_->updateGroup(own, node); });
    if (!answer) return std::nullopt;
    return answer->success();
  });
}

LattixFanout::UpdateOutcome LattixFanout::updateDocument(const std::string& documentId, const std::string& ownerId,
                                                         const std::optional<std::string>& access,
                                                         const std::optional<std::string>& groupId,
                                                         const std::optional<kyr::KyrApp>& app) const {
  if (!client_) return {};
  const auto nodes = activeNodes(app);
  if (nodes.empty()) return {};
  const auto lane = core_.lane(app);
  if (!lane) return {};

  lattix::v1::LattixUpdateDocumentRequest request;
  request.set_owner_id(ownerId);
  request.set_document_id(documentId);
  if (access) request.set_access(*access);
  if (groupId) request.set_group_id(*groupId);
  request.set_lane(*lane);
  return updateOn(nodes, [&](const LattixNode& node) -> std::optional<bool> {
    const auto answer = askNode([&] { return client_->updateDocument(request, node); });
    if (!answer) return std::nullopt;
    return answer->success();
  });
}

}  // namespace quib
