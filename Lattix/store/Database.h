// The memory node's document store: one Database per service process,
// created at start and handed to every HTTP route and gRPC service.
//
// It files batches of documents (each cut into embedded partitions with a
// knowledge-graph payload), records in the registry who owns each document,
// in which groups and lane it lies and whether other lanes may read it,
// answers searches and graph queries within the caller's lane, removes
// documents, owners, groups and lanes, and keeps every durable value in
// property-list files under the data directory.
//
// Ownership: the registry mutator is the only writer of the registry, the
// table mutator of the partition table and the graph; both publish
// snapshots that every read here copies without waiting for writers.
//
// Writes: batch puts, batch removals, owner removals, group removals and
// graph re-applications go through the serial write queue, one at a time in
// arrival order, consecutive puts of one owner, lane and group merged.
// Access switches, owner links, single-document removals and clears run
// directly on the caller's thread, serialised by the mutators.
//
// Durability: every filing, removal, owner link and clear is recorded in the
// write-ahead journal ("journal" in the data directory) and synced before
// the call that makes it returns, so what a caller was told is accepted
// survives a crash. A journal record is let go by the checkpoint (every
// `checkpointInterval`, and at shutdown) only once its write is applied and
// the registry, table and graph that hold its effect are saved. Queued
// filings and batch removals count against the backlog (`backlogLimit`
// documents accepted but not applied); past it a write waits up to
// `backlogWait` and is then refused with WriteBacklogFullError, which keeps
// the time a shutdown needs to drain the queue bounded.
//
// Start-up: the constructor starts the initialization task (the registry's
// start-up pass, the restore of table and graph, the replay of the journal
// through the same steps the write queue runs, then the table's check
// against the registry), and every operation waits for it to end before it
// touches the store, so no check runs against a half-loaded registry.
// Thread-safe: any thread may call any operation.
//
// Shutdown: shutdown() lets every write already accepted finish, then
// writes the registry, the partition table and the graph, debounced saves
// included, and lets go of the journal records they hold (a filing admitted
// but never handed over keeps its record for the next start). From its
// first moment every write operation of this class
// throws DatabaseClosedError (relate() logs instead); reads go on working.
// Group edits and graph edits (renameGroup(), updateGroupMetadata(),
// updateGroup(), mutateGraph()) are not guarded. The destructor shuts down
// when nobody did.
#pragma once

#include "Lattix/index/PartitionData.h"
#include "Lattix/logging/LattixLogger.h"
#include "Lattix/state/DocumentCache.h"
#include "Lattix/state/LockBoxes.h"
#include "Lattix/state/PartitionRecordCache.h"
#include "Lattix/state/RegistryMutator.h"
#include "Lattix/state/TableMutator.h"
#include "Lattix/store/embedder/EmbedderStamp.h"
#include "Lattix/files/Uuid.h"
#include "Lattix/store/journal/JournaledWrite.h"
#include "Lattix/store/journal/WriteJournal.h"
#include "Lattix/store/queue/DatabaseClosedError.h"
#include "Lattix/store/queue/WriteBacklog.h"
#include "Lattix/store/queue/WriteBacklogFullError.h"
#include "Lattix/store/queue/WriteGate.h"
#include "Lattix/store/queue/WriteQueue.h"
#include "Lattix/providers/embedding/EmbeddingProviding.h"
#include "Lattix/providers/extraction/GraphExtracting.h"
#include "Lattix/records/DocumentReference.h"
#include "Lattix/store/search/GraphQuery.h"
#include "Lattix/store/search/SearchResult.h"
#include "Lattix/store/stats/LaneStatsCache.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lattix {

// What the database is created with: the bounds of its write backlog, the
// pace of its journal checkpoints and the memory of its partition-record
// cache.
struct DatabaseConfig {
  // Documents accepted but not yet applied before further writes wait.
  std::size_t backlogLimit = 500;
  // How long a write waits for room in a full backlog before it is refused.
  std::chrono::milliseconds backlogWait = std::chrono::seconds(2);
  // How often saved journal records are let go.
  std::chrono::milliseconds checkpointInterval = std::chrono::seconds(1);
  // The memory searches may keep partition records in, so that they read
  // no partition-data file; zero reads every record from its file.
  std::size_t partitionCacheBytes = std::size_t{256} << 20;
};

class Database final {
 public:
  struct ClearResult {
    std::int64_t documents = 0;
    std::int64_t entities = 0;
    friend bool operator==(const ClearResult&, const ClearResult&) = default;
  };

  // `nodeId` overrides the stored node identity; `events` is where the
  // service's JSON event lines go.
  explicit Database(std::optional<Uuid> nodeId = std::nullopt, DatabaseConfig config = {},
                    std::FILE* events = stdout);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const Uuid& nodeId() const noexcept { return nodeId_; }
  const LattixLogger& logger() const noexcept { return logger_; }
  // Blocks until the registry, table and graph have been restored.
  void waitUntilInitialized() const;
  // Refuses every later write, lets the writes already accepted (queued
  // jobs included) finish, and returns once registry, table and graph are
  // on disk. Idempotent: later calls return once the first has finished.
  void shutdown();

  // --- Write queue ---

  // A put recorded in the journal and counted in the backlog, whose items
  // (completed by graph enrichment, say) are still to be handed to the write
  // queue with enqueue(Filing, items). Holds a write pass: shutdown waits
  // for it. Move-only. One dropped without being handed over is not applied
  // by this process; its journal record is kept and replayed at the next
  // start.
  class Filing {
   public:
    Filing(Filing&& other) noexcept
        : database_(std::exchange(other.database_, nullptr)),
          ticket_(other.ticket_),
          request_(std::move(other.request_)),
          pass_(std::move(other.pass_)) {}
    Filing& operator=(Filing&&) = delete;
    ~Filing();

   private:
    friend class Database;
    Filing(Database& database, std::uint64_t ticket, DatabaseRequest request, WriteGate::Pass pass)
        : database_(&database), ticket_(ticket), request_(std::move(request)), pass_(std::move(pass)) {}

    Database* database_;
    std::uint64_t ticket_;
    DatabaseRequest request_;
    std::optional<WriteGate::Pass> pass_;
  };

  // Records a put of `items` for `request` and returns once it is on disk.
  // Throws DatabaseClosedError after shutdown(), WriteBacklogFullError when
  // the backlog stays full, JournalWriteError when the journal cannot be
  // written and platform::json::EncodeError for an item the journal cannot
  // hold (a non-finite number); nothing is recorded then.
  Filing admit(const std::vector<BatchPutItem>& items, const DatabaseRequest& request);
  // Queues the admitted put with its completed items (recorded in the
  // journal as superseding the admitted ones) and returns at once.
  void enqueue(Filing filing, std::vector<BatchPutItem> items);

  // Records a write in the journal, queues it and returns at once. Like
  // every write below, throws DatabaseClosedError after shutdown(); puts and
  // batch removals may also meet the errors of admit().
  void enqueue(WriteJob job);
  // The number of documents the owner held in the request's lane, once
  // every write queued before has run.
  std::int64_t removeAll(const std::string& ownerId, const DatabaseRequest& request);
  GroupRemoval removeGroups(const std::vector<std::string>& groupIds, const std::string& ownerId,
                            const kyr::LaneID& lane);
  // The counts from before the clear; the unscoped lane clears the node.
  ClearResult clear(const kyr::LaneID& lane);
  ClearResult clearAll();
  // The next filing-sequence number (1, 2, …), for writers that stamp items.
  std::uint64_t nextPutSequence();

  // --- Hash ids ---

  static std::string computeHash(const std::vector<std::string>& texts);
  static std::string computeNumericHash(std::string_view text);
  static std::string computeNumericHash(const std::vector<float>& embedding,
                                        const std::optional<std::string>& documentId,
                                        std::optional<std::int64_t> index);

  // --- Snapshots ---

  // The current registry, partition table and graph; nothing before they
  // are restored (or when they could not be).
  std::optional<LattixRegistry> registry() const { return registryMutator_->snapshot(); }
  std::optional<PartitionTable> table() const { return tableMutator_->snapshot(); }
  std::optional<GraphStore> graph() const { return tableMutator_->graphSnapshot(); }

  // --- Document reads ---

  std::optional<Document> document(const std::string& documentId) const;
  std::optional<PartitionData> partitionData(const std::string& documentId, const std::string& partitionId) const;
  DocumentHeader documentHeader(const std::string& documentId, const std::string& ownerId,
                                const std::optional<LattixRegistry>& registry) const;

  // --- Groups and access ---

  std::vector<Group> groups(const std::string& ownerId, const kyr::LaneID& lane, bool shared) const;
  std::vector<Group> availableGroups(const kyr::LaneID& lane) const;
  std::vector<Group> groupEntries(const std::string& ownerId, const kyr::LaneID& lane) const;
  std::vector<Group> availableGroupEntries(const kyr::LaneID& lane) const;
  std::optional<Group> buildGroup(const Group& entry, const LattixRegistry& registry) const;
  // The group `groupId` as its owner holds it, built as above; nothing when
  // no owner holds it.
  std::optional<Group> buildGroup(const std::string& groupId, const LattixRegistry& registry) const;
  bool updateGroupAccess(const std::string& groupId, const std::string& ownerId, Access access,
                         const kyr::LaneID& lane);
  bool updateDocumentAccess(const std::string& documentId, const std::string& ownerId, Access access,
                            const kyr::LaneID& lane);
  // Group edits in the caller's lane; false when the owner holds no such
  // group (or document) there.
  bool renameGroup(const std::string& groupId, const std::string& ownerId, const std::string& label,
                   const kyr::LaneID& lane) {
    return registryMutator_->renameGroup(groupId, ownerId, label, lane);
  }
  bool updateGroupMetadata(const std::string& groupId, const std::string& ownerId, const Group::Metadata& metadata,
                           const kyr::LaneID& lane) {
    return registryMutator_->updateGroupMetadata(groupId, ownerId, metadata, lane);
  }
  bool updateGroup(const Group& group, const std::string& documentId, const std::string& ownerId,
                   const kyr::LaneID& lane) {
    return registryMutator_->updateGroup(group, documentId, ownerId, lane);
  }

  // --- Filing, links and removal ---

  // Files a batch for one request (the write queue's put job).
  void putBatch(std::vector<BatchPutItem> items, const DatabaseRequest& request);
  // The ids refused because they lie in another lane.
  std::vector<std::string> linkOwnerBatch(const std::vector<std::string>& documentIds,
                                          const DatabaseRequest& request);
  // Applies an administrator's edit to the graph; the id under which the
  // entity now lives, nothing for deletions and unknown entities.
  std::optional<std::string> mutateGraph(const TableMutator::GraphMutation& mutation) {
    return tableMutator_->mutateGraph(mutation);
  }
  // Extracts the document's graph again from its stored partition texts and
  // applies it at once; the entity count applied, or nothing when nothing
  // was (another lane, no texts, nothing for its route, empty enrichment).
  std::optional<std::int64_t> reExtract(const std::string& documentId, GraphExtracting& extractor,
                                        EmbeddingProviding& embedder, const DatabaseRequest& request);
  // Adds code relations to a filed code document through the write queue.
  // Never throws: after shutdown() it logs the refusal and does nothing.
  void relate(const BatchPutItem& item, GraphExtracting& extractor, EmbeddingProviding& embedder,
              const DatabaseRequest& request);
  // Unlinks the document from the owner; erases it when no owner is left.
  void remove(const std::string& documentId, const std::optional<Group>& group, const std::string& ownerId,
              const kyr::LaneID& lane);

  // --- Search and graph query ---

  // Embeds the query (with the provider, else the hosted embeddings API),
  // matches it against the graph and searches the partition indexes within
  // the request's lane. An absent query answers an empty result; an
  // embedding failure is thrown unchanged.
  SearchChatResult search(const std::optional<std::string>& query, const DatabaseRequest& request,
                          EmbeddingProviding* provider, bool expand);
  // The search every route runs: seeds the query in the graph, then one
  // partition-table search per query vector within the request's lane,
  // all on one set of snapshots, which the answer keeps. Never throws.
  SearchAnswer search(const SearchQuery& query, const DatabaseRequest& request) const;
  GraphQueryResult graphQuery(const GraphQuery& query, const DatabaseRequest& request);
  // The other lanes whose documents lie behind an entity or relationship.
  std::set<kyr::LaneID> foreignLanesOfEntity(const std::string& entityId, const kyr::LaneID& outside) const;
  std::set<kyr::LaneID> foreignLanesOfRelationship(const std::string& relationshipId,
                                                   const kyr::LaneID& outside) const;

  // --- Statistics and the embedder stamp ---

  LaneStats stats(const kyr::LaneID& lane);
  std::map<kyr::LaneID, LaneStats> statsByLane();
  IndexState reconcileEmbedder(const std::string& vectorSpace, const std::string& model,
                               const std::optional<std::string>& revision);
  std::optional<std::string> vectorRefusal() const;
  std::optional<IndexState> indexState() const;

 private:
  // Carries out the queue's jobs on the database.
  class QueueRunner;

  // Closes a journal ticket whose write ran on the caller's thread, when
  // the write ends, whether it returned or threw.
  class TicketCloser {
   public:
    TicketCloser(WriteBacklog& backlog, std::uint64_t ticket) : backlog_(backlog), ticket_(ticket) {}
    ~TicketCloser() { backlog_.close(ticket_); }
    TicketCloser(const TicketCloser&) = delete;
    TicketCloser& operator=(const TicketCloser&) = delete;

   private:
    WriteBacklog& backlog_;
    std::uint64_t ticket_;
  };

  // Records `write` in the journal (synced), its ticket opened in the
  // backlog with room for `documents`; returns the ticket.
  std::uint64_t record(const JournaledWrite& write, std::size_t documents);
  // The journal's form of a queued job; nothing for jobs it does not keep.
  static std::optional<JournaledWrite> journaledFormOf(const WriteJob& job);
  static std::size_t documentsOf(const WriteJob& job);
  // Runs a recovered write through the steps the queue runs.
  void replay(const JournaledWrite& write);
  void replayJournal();
  // Lets go the journal records whose writes are applied and saved.
  void checkpoint();
  void runCheckpoints();
  // Writes registry, table and graph now.
  void saveStateNow();

  // The writes themselves, for callers that hold a pass already (or run
  // as a queued job, accepted before any shutdown).
  void putBatchNow(std::vector<BatchPutItem> items, const DatabaseRequest& request);
  void removeNow(const std::string& documentId, const std::optional<Group>& group, const std::string& ownerId,
                 const kyr::LaneID& lane);
  ClearResult clearAllNow();
  ClearResult clearLaneNow(const kyr::LaneID& lane);
  std::vector<std::string> linkOwnerBatchNow(const std::vector<std::string>& documentIds,
                                             const DatabaseRequest& request);
  void removeBatchNow(const std::vector<OwnedDocument>& pairs, const kyr::LaneID& lane);
  std::int64_t removeAllNow(const std::string& ownerId, const DatabaseRequest& request);
  GroupRemoval removeGroupsNow(const std::vector<std::string>& groupIds, const std::string& ownerId,
                               const kyr::LaneID& lane);

  // Deletes what writers that died mid-save left in the data directory.
  void removeAbandonedSaves() const;
  void initializeRegistry();
  void initializeTable();
  // Drops table entries without an owner and registry documents without an
  // index, once the journal has been replayed.
  void reconcileTableWithRegistry();
  // Erases documents the registry has let go: cache, files, table, graph.
  void purge(const std::vector<std::string>& documentIds, const kyr::LaneID& lane);
  void deleteDocumentFiles(const std::string& documentId);
  // The document's partition records as searches read them: from the
  // cache, else from its file (offered to the cache); null without a file.
  std::shared_ptr<const PartitionRecordCache::Records> searchRecords(const std::string& documentId) const;
  void restampAfterClear();
  std::string registryKey() const;
  LaneStatsCache::Totals currentStats();

  std::shared_ptr<spdlog::logger> baseLogger_;
  LattixLogger logger_;
  Uuid nodeId_;
  std::unique_ptr<TableMutator> tableMutator_;
  std::unique_ptr<RegistryMutator> registryMutator_;
  DocumentCache documentCache_;
  mutable PartitionRecordCache partitionRecords_;
  LaneStatsCache laneStats_;
  LockedValue<std::uint64_t> putSequencer_;
  LockedValue<std::map<std::string, std::uint64_t>> appliedPutSequence_;
  mutable std::mutex embedderLock_;
  EmbedderStampState embedder_;
  bool registryUnreadable_ = false;  // written by the start-up task only
  bool tableUnusable_ = false;       // written by the start-up task only
  const DatabaseConfig config_;
  WriteJournal journal_;
  WriteBacklog backlog_;
  std::mutex checkpointLock_;
  std::uint64_t releasedThrough_ = 0;  // guarded by checkpointLock_
  std::mutex checkpointWake_;
  std::condition_variable checkpointWakeup_;
  bool stopCheckpoints_ = false;  // guarded by checkpointWake_
  std::shared_future<void> initialization_;
  WriteGate writes_;
  std::once_flag shutdownOnce_;
  std::unique_ptr<QueueRunner> runner_;
  std::unique_ptr<WriteQueue> queue_;  // drained and joined before the journal goes
  std::thread checkpoints_;            // last: joined first
};

}  // namespace lattix
