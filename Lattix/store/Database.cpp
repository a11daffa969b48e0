#include "Lattix/store/Database.h"

#include "Lattix/graph/NumericHash.h"
#include "Lattix/logging/ServiceLogging.h"
#include "Lattix/files/AbandonedTemporaries.h"
#include "Lattix/files/DocumentFiles.h"
#include "Lattix/files/NodeIdentity.h"
#include "Lattix/text/ContentHash.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;

}  // namespace

class Database::QueueRunner final : public WriteJobRunner {
 public:
  explicit QueueRunner(Database& database) : database_(database) {}

  void putBatch(std::vector<BatchPutItem> items, const DatabaseRequest& request) override {
    database_.waitUntilInitialized();
    database_.putBatchNow(std::move(items), request);
  }
  void removeBatch(const std::vector<OwnedDocument>& pairs, const kyr::LaneID& lane) override {
    database_.waitUntilInitialized();
    database_.removeBatchNow(pairs, lane);
  }
  std::int64_t removeAll(const std::string& ownerId, const DatabaseRequest& request) override {
    database_.waitUntilInitialized();
    return database_.removeAllNow(ownerId, request);
  }
  GroupRemoval removeGroups(const std::vector<std::string>& groupIds, const std::string& ownerId,
                            const kyr::LaneID& lane) override {
    database_.waitUntilInitialized();
    return database_.removeGroupsNow(groupIds, ownerId, lane);
  }
  void reapplyGraph(const std::string& documentId, const GraphPayload& payload,
                    const DatabaseRequest& request) override {
    database_.waitUntilInitialized();
    database_.tableMutator_->reapplyGraph(documentId, payload, request);
  }
  void applied(const std::vector<std::uint64_t>& journalTickets) override {
    for (const auto ticket : journalTickets) database_.backlog_.close(ticket);
  }

 private:
  Database& database_;
};

Database::Database(std::optional<Uuid> nodeId, DatabaseConfig config, std::FILE* events)
    : baseLogger_(serviceLogger("lattix-logger")),
      logger_(baseLogger_, events),
      nodeId_(NodeIdentity::load(nodeId, baseLogger_).nodeId),
      tableMutator_(std::make_unique<TableMutator>(nodeId_, logger_)),
      registryMutator_(std::make_unique<RegistryMutator>(nodeId_, logger_)),
      partitionRecords_(config.partitionCacheBytes),
      putSequencer_(0),
      config_(config),
      journal_(FilePersistence::getDefaultURL() / "journal", baseLogger_),
      backlog_(config.backlogLimit, config.backlogWait) {
  initialization_ = std::async(std::launch::async, [this] {
                      removeAbandonedSaves();
                      initializeRegistry();
                      initializeTable();
                      replayJournal();
                      reconcileTableWithRegistry();
                    }).share();
  runner_ = std::make_unique<QueueRunner>(*this);
  queue_ = std::make_unique<WriteQueue>(*runner_);
  checkpoints_ = std::thread([this] { runCheckpoints(); });
}

Database::~Database() { shutdown(); }

void Database::waitUntilInitialized() const { initialization_.wait(); }

void Database::shutdown() {
  std::call_once(shutdownOnce_, [this] {
    // Writes that began before stay welcome until they end, jobs they queue
    // included; only then is the queue closed and drained.
    writes_.close();
    initialization_.wait();
    queue_->close();
    {
      std::lock_guard guard(checkpointWake_);
      stopCheckpoints_ = true;
    }
    checkpointWakeup_.notify_all();
    checkpoints_.join();
    saveStateNow();
    checkpoint();
  });
}

Database::Filing::~Filing() {
  if (database_ == nullptr) return;
  database_->logger_.error(
      [&] { return "A filing was accepted but never handed to the write queue; it is kept in the journal for the next start"; },
      {.service = Service::database, .request = LattixLogger::RequestTag::of(request_)});
  database_->backlog_.strand(ticket_);
}

Database::Filing Database::admit(const std::vector<BatchPutItem>& items, const DatabaseRequest& request) {
  auto pass = writes_.enter();
  const auto ticket = record(journaled::Put{items, request}, items.size());
  return Filing(*this, ticket, request, std::move(pass));
}

void Database::enqueue(Filing filing, std::vector<BatchPutItem> items) {
  try {
    journal_.append(encodeJournalEntry({filing.ticket_, journaled::Put{items, filing.request_}}),
                    WriteJournal::Durability::buffered);
  } catch (const std::exception& error) {
    // The admitted items stay in the journal; only the completed graph
    // would be missing after a crash.
    logger_.warning([&] { return std::string("Could not journal the completed items of a filing: ") + error.what(); },
                    {.service = Service::database});
  }
  queue_->enqueue(write_job::Put{std::move(items), filing.request_, {filing.ticket_}});
  filing.database_ = nullptr;  // handed over: the queue closes its ticket
}

void Database::enqueue(WriteJob job) {
  const auto pass = writes_.enter();
  if (const auto write = journaledFormOf(job)) {
    const auto ticket = record(*write, documentsOf(job));
    std::visit([&](auto& kind) { kind.journalTickets.push_back(ticket); }, job);
  }
  queue_->enqueue(std::move(job));
}

std::int64_t Database::removeAll(const std::string& ownerId, const DatabaseRequest& request) {
  const auto pass = writes_.enter();
  write_job::RemoveAll job{ownerId, request, {}, {}};
  job.journalTickets.push_back(record(journaled::RemoveAll{ownerId, request}, 0));
  auto done = job.done.get_future();
  queue_->enqueue(std::move(job));
  return done.get();
}

GroupRemoval Database::removeGroups(const std::vector<std::string>& groupIds, const std::string& ownerId,
                                    const kyr::LaneID& lane) {
  const auto pass = writes_.enter();
  write_job::RemoveGroups job{groupIds, ownerId, lane, {}, {}};
  job.journalTickets.push_back(record(journaled::RemoveGroups{groupIds, ownerId, lane}, 0));
  auto done = job.done.get_future();
  queue_->enqueue(std::move(job));
  return done.get();
}

std::uint64_t Database::nextPutSequence() {
  return putSequencer_.withLock([](std::uint64_t& last) { return ++last; });
}

std::string Database::computeHash(const std::vector<std::string>& texts) { return contentFingerprint(texts); }

std::string Database::computeNumericHash(std::string_view text) { return lattix::computeNumericHash(text); }

std::string Database::computeNumericHash(const std::vector<float>& embedding,
                                         const std::optional<std::string>& documentId,
                                         std::optional<std::int64_t> index) {
  return partitionHash(embedding, documentId, index);
}

void Database::removeAbandonedSaves() const {
  // Saves of this process are never that old, so its own writes in flight
  // are safe.
  const auto removed = removeAbandonedTemporaries(FilePersistence::getDefaultURL(), std::chrono::seconds(600));
  if (removed == 0) return;
  logger_.info([&] { return "Removed " + std::to_string(removed) + " abandoned temporary file(s) from the data directory"; },
               {});
}

std::string Database::registryKey() const { return "registry-" + nodeId_.text(); }

void Database::deleteDocumentFiles(const std::string& documentId) {
  if (const auto key = DocumentFiles::documentKey(documentId)) {
    FilePersistence(*key, baseLogger_).purge();
    FilePersistence(*key + "-parts", baseLogger_).purge();
  }
  partitionRecords_.forget(documentId);
}

Database::ClearResult Database::clear(const kyr::LaneID& lane) {
  if (lane.isUnscoped()) return clearAll();
  const auto pass = writes_.enter();
  waitUntilInitialized();
  queue_->waitUntilIdle();
  const TicketCloser closer(backlog_, record(journaled::Clear{lane}, 0));
  return clearLaneNow(lane);
}

Database::ClearResult Database::clearLaneNow(const kyr::LaneID& lane) {
  auto entityCount = [&] {
    const auto graph = tableMutator_->graphSnapshot();
    return graph ? static_cast<std::int64_t>(graph->entities().size()) : 0;
  };
  const auto entitiesBefore = entityCount();
  const auto removed = registryMutator_->removeLane(lane);
  for (const auto& id : removed) {
    documentCache_.remove(id);
    deleteDocumentFiles(id);
  }
  tableMutator_->removeAll(removed, DatabaseRequest::forOwner("", lane));
  const auto table = tableMutator_->snapshot();
  if (!table || table->keys().empty()) restampAfterClear();
  const ClearResult result{static_cast<std::int64_t>(removed.size()), std::max<std::int64_t>(entitiesBefore - entityCount(), 0)};
  logger_.info([&] {
    return "\U0001F9F9 Cleared lane " + lane.rawValue() + " \u2014 " + std::to_string(result.documents) +
           " document(s), " + std::to_string(result.entities) + " entity(ies) removed";
  }, {.event = "Clear", .service = Service::database});
  return result;
}

Database::ClearResult Database::clearAll() {
  const auto pass = writes_.enter();
  waitUntilInitialized();
  queue_->waitUntilIdle();
  const TicketCloser closer(backlog_, record(journaled::Clear{kyr::LaneID::unscoped()}, 0));
  return clearAllNow();
}

Database::ClearResult Database::clearAllNow() {
  const auto table = tableMutator_->snapshot();
  const auto graph = tableMutator_->graphSnapshot();
  const ClearResult result{table ? static_cast<std::int64_t>(table->keys().size()) : 0,
                           graph ? static_cast<std::int64_t>(graph->entities().size()) : 0};
  std::set<std::string> filed;
  if (table) filed.insert(table->keys().begin(), table->keys().end());
  if (const auto registry = registryMutator_->snapshot()) {
    for (const auto& [id, owners] : *registry->documentOwners) filed.insert(id);
  }
  tableMutator_->clearAll();
  registryMutator_->clearAll();
  documentCache_.replaceAll({});
  partitionRecords_.clear();
  // The documents' own files go with them: nothing refers to them any more.
  for (const auto& id : filed) deleteDocumentFiles(id);
  restampAfterClear();
  logger_.info([&] {
    return "\U0001F9F9 Cleared node database \u2014 " + std::to_string(result.documents) + " document(s), " +
           std::to_string(result.entities) + " entity(ies) removed";
  }, {.event = "Clear", .service = Service::database});
  return result;
}

// --- Statistics and the embedder stamp ---

LaneStatsCache::Totals Database::currentStats() {
  waitUntilInitialized();
  LaneStatsCache::Inputs inputs;
  inputs.key = {tableMutator_->mutationVersion(), registryMutator_->mutationVersion()};
  inputs.registry = registryMutator_->snapshot();
  if (const auto table = tableMutator_->snapshot()) inputs.indexedDocuments = table->keys().size();
  inputs.graph = tableMutator_->graphSnapshot();
  return laneStats_.lookup(inputs, LaneStatsCache::Clock::now());
}

LaneStats Database::stats(const kyr::LaneID& lane) {
  auto totals = currentStats();
  if (lane.isUnscoped()) return totals.total;
  if (auto row = totals.byLane.find(lane); row != totals.byLane.end()) return row->second;
  LaneStats empty;
  empty.lane = lane;
  return empty;
}

std::map<kyr::LaneID, LaneStats> Database::statsByLane() { return currentStats().byLane; }

IndexState Database::reconcileEmbedder(const std::string& vectorSpace, const std::string& model,
                                       const std::optional<std::string>& revision) {
  waitUntilInitialized();
  std::optional<std::size_t> indexed;
  if (const auto table = tableMutator_->snapshot()) indexed = table->keys().size();
  std::lock_guard guard(embedderLock_);
  return embedder_.reconcile(vectorSpace, model, revision, indexed,
                             StateFile<EmbedderStamp>(FilePersistence("embedder-" + nodeId_.text(), baseLogger_)),
                             logger_);
}

std::optional<std::string> Database::vectorRefusal() const {
  std::lock_guard guard(embedderLock_);
  return embedder_.vectorRefusal();
}

std::optional<IndexState> Database::indexState() const {
  std::lock_guard guard(embedderLock_);
  return embedder_.indexState();
}

void Database::restampAfterClear() {
  std::lock_guard guard(embedderLock_);
  embedder_.restampAfterClear(
      StateFile<EmbedderStamp>(FilePersistence("embedder-" + nodeId_.text(), baseLogger_)));
}

}  // namespace lattix
