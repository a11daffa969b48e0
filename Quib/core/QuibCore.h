// The chat service's central object: the `quib` subcommand creates one after
// configuring the data directory and hands it to every route and background
// step. It owns the service logger, the memory-node registry (with the owner
// registry's cache), the in-memory document cache, the service's node id,
// the stack mode, the lanes registry, the memory nodes once connected, the
// steering component, the users' credit wallets, and the background write
// queue.
//
// Index writes: enqueuePut refuses at once (MemoryUnavailable, answered 503)
// when no memory node of the caller's scope can take documents, or when the
// core is stopping, rather than accepting work that would be dropped;
// otherwise the batch is queued and indexed by the write queue's drain.
// Single and batch removals run in the caller's thread and log, never
// throw. Retrievals run in the caller's thread, concurrently with each
// other, and end in an empty or partial result rather than an error. Destroying the core (or drainWrites) runs every queued write first.
//
// Thread-safe: the fields set at creation are never replaced, the memory
// nodes are set once before the routes run, and every mutable part carries
// its own lock.
#pragma once

#include "Kyr/records/KyrLaneRegistry.h"
#include "Kyr/trust/StackMode.h"
#include "Quib/core/CoreRecords.h"
#include "Quib/core/MemoryNodes.h"
#include "Quib/core/NodeIdentity.h"
#include "Quib/core/Orlanza.h"
#include "Quib/core/QuibLogger.h"
#include "Quib/core/ReadWriteValue.h"
#include "Quib/core/RegistryMutator.h"
#include "Quib/core/Retrieval.h"
#include "Quib/varo/VaroComponent.h"
#include "Quib/core/WriteQueue.h"
#include "Quib/providers/Metrics.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quib {

// No memory node can take the caller's documents: nothing was queued.
class MemoryUnavailable : public std::runtime_error {
 public:
  explicit MemoryUnavailable(const std::string& message) : std::runtime_error(message) {}
  static constexpr unsigned kStatus = 503;
};

// Cached document records by id, read under a read lock. Nothing in the
// service adds to it yet; lookups fall back to the state files.
class DocumentCache {
 public:
  std::optional<Document> get(const std::string& id) const;

 private:
  ReadWriteValue<std::map<std::string, Document>> documents_;
};

// What the core is given besides the stack; defaults serve the service.
struct QuibCoreServices {
  // The service logger; by default "quib-logger" at debug level.
  std::optional<QuibLogger> logger = std::nullopt;
  std::shared_ptr<Metrics> metrics = std::make_shared<Metrics>();
  // The first wait between index attempts of a batch the nodes refused.
  std::chrono::milliseconds backoffBase{500};
};

class QuibCore : private WriteQueue::Runner {
 public:
  QuibCore(kyr::StackMode stack, std::shared_ptr<kyr::KyrLaneRegistry> lanes, QuibCoreServices services = {});
  ~QuibCore() override;
  QuibCore(const QuibCore&) = delete;
  QuibCore& operator=(const QuibCore&) = delete;

  const QuibLogger& logger() const noexcept { return logger_; }
  RegistryMutator& registryMutator() noexcept { return registryMutator_; }
  const platform::ids::Uuid& nodeId() const noexcept { return nodeId_; }
  const kyr::StackMode& stack() const noexcept { return stack_; }
  Metrics& metrics() noexcept { return *metrics_; }
  Orlanza& orlanza() noexcept { return orlanza_; }
  Varo::Component& varo() noexcept { return varo_; }

  // The owner's stored wallet, or a new one with the starting balance
  // (nothing is stored).
  Varo::Wallet varoWallet(const std::string& ownerId) const { return varo_.wallet(ownerId); }
  // Books a priced chat turn: the documents' earnings (without the
  // spender's own) into the owner registry's statistics, and the turn into
  // the spender's wallet. A turn costing nothing books nothing.
  void accumulateEarnings(const Varo::Contribution& contribution, const std::vector<std::string>& lattixIds);

  // Connects the memory nodes; called once, before any route runs.
  void setMemoryNodes(std::shared_ptr<MemoryNodes> nodes);
  std::shared_ptr<MemoryNodes> memoryNodes() const;

  // The cached record, else the state file "documents/<id>"; nothing for a
  // missing or undecodable record and for an id that could leave the
  // documents folder ("", ".", ".." or one holding "/"), for which no file
  // is read. Records read from files are not cached.
  std::optional<Document> document(const std::string& id) const;

  // The storage lane of an app: "" on an open stack; on a shared stack the
  // app's lane, or nothing (no app, or no lane could be found: warned).
  std::optional<std::string> lane(const std::optional<kyr::KyrApp>& app) const;
  // Which nodes an app's requests reach: all on an open stack, the app's and
  // the stack's on a shared one, none (warned) for no app on a shared one.
  NodeScope nodeScope(const std::optional<kyr::KyrApp>& app) const;

  // Queues the items for indexing. Throws MemoryUnavailable when no memory
  // node is connected, the caller has no lane, none of the caller's scope
  // (and requested nodes) is active and accepting documents, or the core no
  // longer takes writes.
  void enqueuePut(std::vector<BatchPutItem> items, QuibRequest request);

  // Removes one document of the owner from every node of the caller's
  // scope; the outcome names the nodes that did not confirm it.
  MemoryNodes::RemoveOutcome remove(const std::string& documentId, const std::optional<Group>& group,
                                    const std::string& ownerId, const QuibRequest& request);
  // Removes many documents, grouped per owner; the outcome names every node
  // that did not confirm a removal.
  MemoryNodes::RemoveOutcome removeBatch(const std::vector<std::pair<std::string, std::string>>& documentAndOwnerIds,
                                         const QuibRequest& request);
  // Queues the removal of all of the owner's documents behind the pending
  // writes and waits for it; returns 0. Throws MemoryUnavailable when the
  // core no longer takes writes (it is stopping).
  std::int64_t removeAll(const std::string& ownerId, const QuibRequest& request);

  // Retrieval for a query: empty (info "No query to search.") without a
  // query, empty (warned) without memory nodes, else searchWithLattixes.
  // Every retrieval parks its scored partitions; the flag changes nothing.
  SearchChatResult search(const std::optional<std::string>& query, const QuibRequest& request, std::int64_t topK,
                          bool enableOrlanzaPark);
  // Asks each node of the scope for top-k + 1 hits, drops recap documents,
  // blank texts and more than top-k hits of one node, merges the rest into
  // partitions (first occurrence of an id kept; its score is the last
  // hit's), parks them and builds the result. Not cut to top-k overall.
  SearchChatResult searchWithLattixes(const std::optional<std::string>& query, const QuibRequest& request,
                                      std::int64_t topK);
  // The query alone: the service runs in memory-node-only mode.
  QueryExpansion expandQuery(const std::string& query, const QuibRequest& request) const;
  // searchWithLattixes of the expansion's query with top-k 3 (variants are
  // not searched); empty (warned) without memory nodes.
  SearchChatResult searchExpanded(const QueryExpansion& expansion, const QuibRequest& request);
  // The hits in order, without those of recap documents ("chat-recap-…", or
  // a memory record whose id begins "recap-"), those with a blank text and
  // those beyond the first `topK` kept of their node.
  static std::vector<lattix::v1::LattixPartitionResult> droppingRecaps(
      const std::vector<lattix::v1::LattixPartitionResult>& hits, std::int64_t topK);

  // Runs every queued write, then refuses new ones.
  void drainWrites();

  // SHA-256 of the UTF-8 text, each byte written as "%02d" and joined.
  static std::string computeNumericHash(const std::string& text);
  // The numeric hash of the ten most frequent content words of the texts
  // (ties in word order), sorted and joined by spaces.
  static std::string computeHash(const std::vector<std::string>& texts);

 private:
  void putBatch(const std::vector<BatchPutItem>& items, const QuibRequest& request) override;
  std::int64_t removeAllNow(const std::string& ownerId, const QuibRequest& request) override;

  QuibLogger logger_;
  std::shared_ptr<Metrics> metrics_;
  std::chrono::milliseconds backoffBase_;
  RegistryMutator registryMutator_;
  Orlanza orlanza_;
  Varo::Component varo_;
  DocumentCache documentCache_;
  platform::ids::Uuid nodeId_;
  kyr::StackMode stack_;
  std::shared_ptr<kyr::KyrLaneRegistry> lanes_;
  ReadWriteValue<std::shared_ptr<MemoryNodes>> memoryNodes_{nullptr};
  // Last: destroyed first, so queued writes run while everything else lives.
  WriteQueue writes_;
};

}  // namespace quib
