#include "Lattix/state/TableMutator.h"

#include "Lattix/files/DocumentFiles.h"

#include <algorithm>
#include <thread>

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;
using Tag = LattixLogger::RequestTag;
using Flow = LattixLogger::DatabaseFlow;

PartitionTable emptyTable() { return {}; }
GraphStore emptyGraph() { return {}; }

// The document's entity ids after `from` moved to `to` (or went away).
std::vector<std::string> followed(const std::vector<std::string>& ids, const std::string& from,
                                  const std::optional<std::string>& to) {
  std::vector<std::string> result;
  for (const auto& id : ids) {
    const auto& kept = id == from ? to : std::optional<std::string>(id);
    if (kept && std::find(result.begin(), result.end(), *kept) == result.end()) result.push_back(*kept);
  }
  return result;
}

}  // namespace

TableMutator::TableMutator(const Uuid& nodeId, LattixLogger logger, std::optional<std::uint64_t> seed,
                           std::chrono::milliseconds saveDelay)
    : logger_(std::move(logger)),
      cache_(FilePersistence("table-" + nodeId.text(), logger_.base())),
      graphCache_(FilePersistence("graph-" + nodeId.text(), logger_.base())),
      version_(0),
      random_(seed ? RandomSource(*seed) : RandomSource()),
      saveDelay_(saveDelay) {}

void TableMutator::loadBoth() {
  cache_.load(emptyTable);
  graphCache_.load(emptyGraph);
}

void TableMutator::storeBoth(PartitionTable table, GraphStore graph) {
  cache_.update(std::move(table));
  graphCache_.update(std::move(graph));
  version_.withLock([](std::uint64_t& version) { ++version; });
}

void TableMutator::saveBoth() {
  cache_.flush();
  graphCache_.flush();
}

void TableMutator::savePartitionData(const std::string& documentId, const std::vector<Partition>& partitions) {
  const auto key = DocumentFiles::partitionDataKey(documentId);
  if (!key) {
    logger_.error([&] { return "Partition data of " + documentId + " not written: the id names no file of its own"; },
                  {.service = Service::database});
    return;
  }
  std::vector<PartitionData> records;
  records.reserve(partitions.size());
  for (const auto& partition : partitions) {
    records.push_back({partition.id, partition.url, partition.mediaType, partition.text, partition.ownerId, std::nullopt});
  }
  FilePersistence(*key, logger_.base()).write(records);
}

void TableMutator::deletePartitionData(const std::string& documentId) {
  if (const auto key = DocumentFiles::partitionDataKey(documentId)) FilePersistence(*key, logger_.base()).purge();
}

void TableMutator::putBatch(const std::vector<BatchItem>& items, bool persistPartitionData) {
  {
    std::lock_guard lock(mutex_);
    loadBoth();
    if (items.empty()) {
      scheduleSave();
      return;
    }
  }
  for (const auto& item : items) {
    {
      std::lock_guard lock(mutex_);
      auto table = cache_.current().value_or(emptyTable());
      auto graph = graphCache_.current().value_or(emptyGraph());
      if (persistPartitionData) savePartitionData(item.id, item.partitions);
      if (const auto* existing = table.index(item.id)) graph.detach(item.id, existing->entityIds());
      auto entityIds = graph.upsert(item.graph, item.id);
      const auto report = table.put(item.id, item.partitions, std::move(entityIds), item.metadata, random_);
      if (report) {
        logger_.info([&] { return report->message(item.id); },
                     {.event = "Index Train", .service = Service::database, .flow = Flow::embed(item.id)});
      } else {
        logger_.warning(
            [&] { return "PartitionTable.put: no partitions with embeddings for " + item.id + " — skipping index creation"; },
            {.service = Service::database, .request = Tag::of(item.request), .flow = Flow::embed(item.id)});
      }
      storeBoth(std::move(table), std::move(graph));
    }
    std::this_thread::yield();  // let queued operations run between documents
  }
  std::lock_guard lock(mutex_);
  scheduleSave();
}

void TableMutator::remove(const std::string& documentId) {
  std::lock_guard lock(mutex_);
  deletePartitionData(documentId);
  loadBoth();
  auto table = cache_.current().value_or(emptyTable());
  auto graph = graphCache_.current().value_or(emptyGraph());
  graph.detach(documentId, table.remove(documentId));
  storeBoth(std::move(table), std::move(graph));
  saveBoth();
}

void TableMutator::removeAll(const std::vector<std::string>& documentIds, const DatabaseRequest& request) {
  std::lock_guard lock(mutex_);
  for (const auto& id : documentIds) deletePartitionData(id);
  loadBoth();
  auto table = cache_.current().value_or(emptyTable());
  auto graph = graphCache_.current().value_or(emptyGraph());
  for (const auto& id : documentIds) graph.detach(id, table.remove(id));
  storeBoth(std::move(table), std::move(graph));
  saveBoth();
  logger_.info([&] { return "Purged " + std::to_string(documentIds.size()) + " document(s) from partition table + graph"; },
               {.event = "Remove All", .service = Service::database, .request = Tag::of(request)});
}

std::optional<std::string> TableMutator::mutateGraph(const GraphMutation& mutation) {
  std::lock_guard lock(mutex_);
  loadBoth();
  auto table = cache_.current().value_or(emptyTable());
  auto graph = graphCache_.current().value_or(emptyGraph());

  const auto rekeyExisting = [&](const std::string& id, auto&& kindAndName) -> GraphStore::MutationResult {
    const auto entity = graph.entities().find(id);
    if (entity == graph.entities().end()) return {};
    const auto [kind, name] = kindAndName(entity->second);
    return graph.rekey(id, kind, name);
  };
  std::string firstId;
  const auto result = std::visit(
      [&](const auto& command) -> GraphStore::MutationResult {
        using Command = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Command, DeleteEntity>) {
          firstId = command.id;
          return graph.deleteEntity(command.id);
        } else if constexpr (std::is_same_v<Command, DeleteRelationship>) {
          firstId = command.id;
          graph.deleteRelationship(command.id);
          return {};
        } else if constexpr (std::is_same_v<Command, Rename>) {
          firstId = command.id;
          return rekeyExisting(command.id, [&](const Entity& e) { return std::pair(e.kind, command.newName); });
        } else if constexpr (std::is_same_v<Command, Merge>) {
          firstId = command.from;
          return graph.mergeEntities(command.from, command.into);
        } else {
          firstId = command.id;
          return rekeyExisting(command.id, [&](const Entity& e) { return std::pair(command.newKind, e.name); });
        }
      },
      mutation);

  for (const auto& documentId : result.documentIds) {
    if (const auto* index = table.index(documentId)) {
      table.setEntityIds(documentId, followed(index->entityIds(), firstId, result.entityId));
    }
  }
  storeBoth(std::move(table), std::move(graph));
  saveBoth();
  return result.entityId;
}

void TableMutator::reapplyGraph(const std::string& documentId, const GraphPayload& payload,
                                const DatabaseRequest& request) {
  std::lock_guard lock(mutex_);
  loadBoth();
  auto table = cache_.current().value_or(emptyTable());
  const auto* index = table.index(documentId);
  if (!index) return;
  auto graph = graphCache_.current().value_or(emptyGraph());
  graph.detach(documentId, index->entityIds());
  auto entityIds = graph.upsert(payload, documentId);
  const auto entityCount = entityIds.size();
  table.setEntityIds(documentId, std::move(entityIds));
  storeBoth(std::move(table), std::move(graph));
  scheduleSave();
  logger_.info(
      [&] {
        return "Re-applied graph for " + documentId + " — " + std::to_string(entityCount) + " entity(ies), " +
               std::to_string(payload.relationships.size()) + " relationship(s)";
      },
      {.event = "Graph Re-extract", .service = Service::database, .request = Tag::of(request),
       .flow = Flow::embed(documentId)});
}

void TableMutator::clearAll() {
  std::lock_guard lock(mutex_);
  cancelPendingSave();
  storeBoth(emptyTable(), emptyGraph());
  saveBoth();
}

void TableMutator::flushAllForShutdown() {
  std::lock_guard lock(mutex_);
  cancelPendingSave();
  saveBoth();
}

void TableMutator::scheduleSave() {
  dirty_ = true;
  if (saveScheduled_) return;
  saveScheduled_ = true;
  flushTask_.schedule(saveDelay_, [this] { flushIfDirty(); });
}

void TableMutator::flushIfDirty() {
  std::lock_guard lock(mutex_);
  saveScheduled_ = false;
  if (!dirty_) return;
  dirty_ = false;
  cache_.saveLatest();
  graphCache_.saveLatest();
}

void TableMutator::cancelPendingSave() {
  flushTask_.cancel();
  saveScheduled_ = false;
  dirty_ = false;
}

}  // namespace lattix
