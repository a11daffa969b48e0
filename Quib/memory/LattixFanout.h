// The chat service's fan-out to its memory nodes: every search, index,
// removal, document, statistics, library, graph and update request of the
// service core goes over the nodes' session streams to the memory nodes the
// calling app may reach, and the answers are merged into one result.
//
// Each operation follows the same frame: without a session client it gives
// its empty result at once; it takes the active nodes (seen within 60 s) of
// the app's node scope and the app's lane, and gives the empty result when
// there is no node or no lane; it asks every chosen node on a thread of its
// own and merges the answers as they arrive. A node that fails (time-out, no
// live session, an answer of another kind) contributes nothing to a read;
// for a removal or an update it is named among the failed nodes, and the
// operation is a failure. Indexing asks a single node and reports it.
//
// A node is named by its id text: its UUID in the 36-character upper-case
// form; node ids given by callers are compared with it exactly.
//
// Lifetime: the service core owns the fan-out (as its MemoryNodes) and must
// outlive it. Thread-safe: nothing is kept between calls except what the
// library listings record in the core's node registry; every call blocks
// its caller until the last asked node has answered or timed out.
#pragma once

#include "Quib/core/MemoryNodes.h"
#include "Quib/core/QuibCore.h"
#include "Tunk/session/LattixQueryClient.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quib {

class LattixFanout final : public MemoryNodes {
 public:
  using LattixNode = tunk::registration::LattixNode;

  struct LibraryPage {
    std::vector<Group> groups;
    bool hasMore = false;
    // The id of the last group: where the next page starts.
    std::string nextAfterId;
  };

  struct LibraryByDocuments {
    std::vector<Group> groups;
    // Each requested document id found in a group, to that group's id (the
    // last such group in id order).
    std::map<std::string, std::string> documentGroups;
  };

  struct UpdateOutcome {
    // At least one node applied the change.
    bool applied = false;
    // Id texts of the nodes that were asked and did not answer.
    std::vector<std::string> failedNodes;

    bool succeeded() const { return applied && failedNodes.empty(); }
  };

  // The size of one page of a complete library listing.
  static constexpr std::int32_t kListingPageSize = 200;

  // `client` may be null: the service has not connected its node sessions,
  // and every operation gives its empty result.
  LattixFanout(QuibCore& core, std::shared_ptr<tunk::session::LattixQueryClient> client);

  // Whether the service's node sessions are connected (a session client).
  bool connected() const { return client_ != nullptr; }

  // Asks every node of the caller's scope for `topK` hits of the query:
  // every node's hits, not cut and not de-duplicated, and the union of
  // their graph traces.
  SearchHits search(const std::string& queryText, const QuibRequest& request, std::int64_t topK) const;
  SearchHits fanoutSearch(const std::string& queryText, const QuibRequest& request, std::int64_t topK) override;

  // Sends the whole batch to one node: `targetNode` when given (and in the
  // caller's scope), else the first active node whose id the request names,
  // else the first active node that accepts storage. Every refusal is
  // logged as a warning.
  IndexOutcome index(const std::vector<BatchPutItem>& items, const QuibRequest& request,
                     const std::optional<LattixNode>& targetNode) const;
  IndexOutcome fanoutIndex(const std::vector<BatchPutItem>& items, const QuibRequest& request) override;

  // Removals ask every active node of the app's scope, or those of them
  // named in `lattixIds` (a present but empty list names none).
  RemoveOutcome fanoutRemove(const std::vector<std::string>& documentIds, const std::string& ownerId,
                             const std::optional<std::vector<std::string>>& lattixIds,
                             const std::optional<kyr::KyrApp>& app) override;
  RemoveOutcome fanoutRemoveAll(const std::string& ownerId, const std::optional<std::vector<std::string>>& lattixIds,
                                const std::optional<kyr::KyrApp>& app) override;

  // The stored content of the documents, from the active nodes named in
  // `lattixIds`, else those recorded for the owner, else every active node
  // of the scope. Nothing when no node could be asked or none answered.
  std::optional<std::vector<lattix::v1::LattixDocumentContent>> documents(
      const std::string& ownerId, const std::vector<std::string>& documentIds,
      const std::optional<std::vector<std::string>>& lattixIds, const std::optional<kyr::KyrApp>& app) const;

  // Every answering node's statistics, by node id text.
  std::map<std::string, lattix::v1::LattixStatsResponse> stats(const std::optional<kyr::KyrApp>& app) const;

  // The owner's groups (and those other owners made available), ascending by
  // id. With a positive `limit`: one page of at most `limit` groups after
  // `afterId`, whose documents carry their ids only; paging on with
  // `nextAfterId` neither skips nor repeats a group. Without one (or with
  // one below 1): every group, with full documents.
  LibraryPage library(const std::string& ownerId, std::optional<std::int64_t> limit, const std::string& afterId,
                      const std::optional<std::vector<std::string>>& lattixIds,
                      const std::optional<kyr::KyrApp>& app) const;
  LibraryByDocuments libraryByDocuments(const std::string& ownerId, const std::vector<std::string>& documentIds,
                                        const std::optional<std::vector<std::string>>& lattixIds,
                                        const std::optional<kyr::KyrApp>& app) const;

  // The merged knowledge-graph answer of every active node of the scope:
  // entities by score (highest first), relationships by weight (highest
  // first), documents by id. Carries statistics once a node was asked.
  lattix::v1::LattixGraphQueryResponse graph(const std::string& ownerId, const std::optional<std::string>& entity,
                                             const std::optional<std::string>& query,
                                             const std::vector<std::string>& kinds, std::int64_t hops,
                                             std::int64_t limit, bool includeDocuments,
                                             const std::optional<kyr::KyrApp>& app) const;

  // Changes a group's access, label or metadata on every active node of the
  // scope. A field left unset keeps its value on the nodes.
  UpdateOutcome updateGroup(const std::string& groupId, const std::string& ownerId,
                            const std::optional<std::string>& access, const std::optional<std::string>& label,
                            const std::optional<std::string>& description,
                            const std::optional<std::vector<std::string>>& tags, bool updateMetadata,
                            const std::optional<kyr::KyrApp>& app) const;
  // Changes a document's access or group on every active node of the scope.
  UpdateOutcome updateDocument(const std::string& documentId, const std::string& ownerId,
                               const std::optional<std::string>& access, const std::optional<std::string>& groupId,
                               const std::optional<kyr::KyrApp>& app) const;

 private:
  // The active nodes of the app's scope.
  std::vector<LattixNode> activeNodes(const std::optional<kyr::KyrApp>& app) const;
  // When `lattixIds` names any node: the active nodes it names (and, when
  // none of them is active and `fallBack` is set, as if it named none).
  // Otherwise the active nodes recorded for the owner, or all of them when
  // none is recorded or the owner id is empty.
  std::vector<LattixNode> nodesForOwner(const std::string& ownerId,
                                        const std::optional<std::vector<std::string>>& lattixIds,
                                        const std::optional<kyr::KyrApp>& app, bool fallBack) const;
  RemoveOutcome removeOn(const tunk::wire::RemoveOrder& order, const std::vector<LattixNode>& nodes) const;
  // Every group the node lists for the owner, page by page; the pages
  // received so far when a request fails (`complete` then says false).
  std::vector<Group> listEveryGroup(const std::string& ownerId, const std::string& lane, const LattixNode& node,
                                    bool* complete = nullptr) const;

  QuibCore& core_;
  const std::shared_ptr<tunk::session::LattixQueryClient> client_;
};

// The node id text of a node.
std::string nodeIdText(const tunk::registration::LattixNode& node);

}  // namespace quib
