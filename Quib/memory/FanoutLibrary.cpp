// Library listings across the nodes: one page, every group, or the groups
// holding given documents.

#include "Quib/memory/LattixFanout.h"

#include "Quib/memory/LattixFanoutRequests.h"
#include "Quib/memory/LattixGroups.h"
#include "Quib/memory/NodeTasks.h"

#include <set>

namespace quib {
namespace {

using tunk::registration::LattixNode;

lattix::v1::LattixLibraryRequest libraryRequest(const std::string& ownerId, bool includeAvailable,
                                                std::int32_t limit, const std::string& afterId,
                                                const std::string& lane) {
  lattix::v1::LattixLibraryRequest request;
  request.set_owner_id(ownerId);
  request.set_include_available(includeAvailable);
  request.set_limit(limit);
  request.set_after_id(afterId);
  request.set_lane(lane);
  return request;
}

lattix::v1::LattixLibraryRequest forNode(lattix::v1::LattixLibraryRequest request, const LattixNode& node) {
  request.set_lattix_id(nodeIdText(node));
  return request;
}

std::vector<Group> converted(const lattix::v1::LattixLibraryResponse& answer, Group (*convert)(const lattix::v1::LattixGroup&)) {
  std::vector<Group> groups;
  groups.reserve(static_cast<std::size_t>(answer.groups_size()));
  for (const auto& group : answer.groups()) groups.push_back(convert(group));
  return groups;
}

}  // namespace

LattixFanout::LibraryPage LattixFanout::library(const std::string& ownerId, std::optional<std::int64_t> limit,
                                                const std::string& afterId,
                                                const std::optional<std::vector<std::string>>& lattixIds,
                                                const std::optional<kyr::KyrApp>& app) const {
  if (!client_) return {};
  const auto nodes = nodesForOwner(ownerId, lattixIds, app, false);
  if (nodes.empty()) return {};
  const auto lane = core_.lane(app);
  if (!lane) return {};

  std::map<std::string, Group> byId;
  LibraryPage page;
  if (!limit || *limit < 1) {
    runPerNode<std::vector<Group>>(
        nodes, [&](const LattixNode& node) { return listEveryGroup(ownerId, *lane, node); },
        [&](std::vector<Group> groups) { mergeLattixGroups(groups, byId); });
    page.groups = sortedGroups(std::move(byId));
  } else {
    const std::int32_t pageLimit = LattixFanoutRequests::wireInt32(*limit);
    const auto request = libraryRequest(ownerId, true, pageLimit, afterId, *lane);
    using Answer = std::pair<std::vector<Group>, bool>;
    runPerNode<Answer>(
        nodes,
        [&](const LattixNode& node) -> Answer {
          const auto answer = askNode([&] { return client_->library(forNode(request, node), node); });
          if (!answer) return {};
          if (answer->groups_size() > 0 && !ownerId.empty()) {
            core_.registryMutator().recordOwnerLattix(ownerId, node.lattixId);
          }
          return {converted(*answer, convertLattixGroupLight), answer->has_more()};
        },
        [&](Answer answer) {
          mergeLattixGroups(answer.first, byId);
          page.hasMore = page.hasMore || answer.second;
        });
    page.groups = sortedGroups(std::move(byId));
    // Each node sent its first groups after the cursor in id order, so the
    // first `limit` of the merged groups are the first of all nodes
    // together; the rest come again on the next page.
    if (page.groups.size() > static_cast<std::size_t>(pageLimit)) {
      page.groups.resize(static_cast<std::size_t>(pageLimit));
      page.hasMore = true;
    }
    // An empty page cannot be paged on from.
    if (page.groups.empty()) page.hasMore = false;
  }
  if (!page.groups.empty()) page.nextAfterId = page.groups.back().id;
  return page;
}

std::vector<Group> LattixFanout::listEveryGroup(const std::string& ownerId, const std::string& lane,
                                                const LattixNode& node, bool* complete) const {
  if (complete) *complete = true;
  std::vector<Group> groups;
  bool recorded = false;
  std::string cursor;
  for (;;) {
    const auto request = forNode(libraryRequest(ownerId, true, kListingPageSize, cursor, lane), node);
    const auto answer = askNode([&] { return client_->library(request, node); });
    if (!answer) {
      if (complete) *complete = false;
      return groups;
    }
    if (!recorded && answer->groups_size() > 0 && !ownerId.empty()) {
      core_.registryMutator().recordOwnerLattix(ownerId, node.lattixId);
      recorded = true;
    }
    auto page = converted(*answer, convertLattixGroup);
    groups.insert(groups.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    if (!answer->has_more()) return groups;
    // Pages follow one another in ascending id order: a page that brings no
    // group or does not move the cursor on would be asked again for ever.
    const std::string next = answer->groups_size() > 0 ? answer->groups(answer->groups_size() - 1).id() : "";
    if (next.empty() || next <= cursor) return groups;
    cursor = next;
  }
}

LattixFanout::LibraryByDocuments LattixFanout::libraryByDocuments(
    const std::string& ownerId, const std::vector<std::string>& documentIds,
    const std::optional<std::vector<std::string>>& lattixIds, const std::optional<kyr::KyrApp>& app) const {
  if (!client_) return {};
  const auto nodes = nodesForOwner(ownerId, lattixIds, app, false);
  if (nodes.empty()) return {};
  const auto lane = core_.lane(app);
  if (!lane) return {};

  auto request = libraryRequest(ownerId, false, 0, "", *lane);
  for (const auto& id : documentIds) request.add_document_ids(id);
  std::map<std::string, Group> byId;
  runPerNode<std::vector<Group>>(
      nodes,
      [&](const LattixNode& node) -> std::vector<Group> {
        const auto answer = askNode([&] { return client_->library(forNode(request, node), node); });
        if (!answer) return {};
        return converted(*answer, convertLattixGroup);
      },
      [&](std::vector<Group> groups) { mergeLattixGroups(groups, byId); });

  LibraryByDocuments result;
  result.groups = sortedGroups(std::move(byId));
  const std::set<std::string> requested(documentIds.begin(), documentIds.end());
  for (const auto& group : result.groups) {
    for (const auto& document : group.documents) {
      if (requested.contains(document.id)) result.documentGroups[document.id] = group.id;
    }
  }
  return result;
}

}  // namespace quib
