// Taking documents out of the store, and restoring the partition table and
// graph at start.
#include "Lattix/store/Database.h"

#include "Lattix/files/DocumentFiles.h"
#include "Lattix/registry/GroupListings.h"

#include <spdlog/spdlog.h>

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;

}  // namespace

void Database::remove(const std::string& documentId, const std::optional<Group>& group, const std::string& ownerId,
                      const kyr::LaneID& lane) {
  const auto pass = writes_.enter();
  const TicketCloser closer(backlog_, record(journaled::RemoveDocument{documentId, group, ownerId, lane}, 0));
  waitUntilInitialized();
  removeNow(documentId, group, ownerId, lane);
}

void Database::removeNow(const std::string& documentId, const std::optional<Group>& group, const std::string& ownerId,
                         const kyr::LaneID& lane) {
  const auto removal = registryMutator_->remove(documentId, group, ownerId, lane);
  if (!removal.authorized) {
    logger_.warning([&] { return "Owner " + ownerId + " does not own document " + documentId + " \u2014 removal rejected"; },
                    {.service = Service::database});
    return;
  }
  logger_.info([&] {
    return (removal.fullyRemoved ? "Fully removing document: " : "Unlinking document: ") + documentId;
  }, {.event = "Remove Document", .service = Service::database});
  if (!removal.fullyRemoved) return;
  documentCache_.remove(documentId);
  tableMutator_->remove(documentId);
  deleteDocumentFiles(documentId);
}

// The files go inside the write job, so a later filing of the same id can
// never be deleted by a removal that finished late.
void Database::purge(const std::vector<std::string>& documentIds, const kyr::LaneID& lane) {
  for (const auto& id : documentIds) {
    documentCache_.remove(id);
    deleteDocumentFiles(id);
  }
  tableMutator_->removeAll(documentIds, DatabaseRequest::forOwner("", lane));
}

void Database::removeBatchNow(const std::vector<OwnedDocument>& pairs, const kyr::LaneID& lane) {
  std::vector<RegistryMutator::RemoveItem> items;
  for (const auto& pair : pairs) items.push_back({pair.documentId, pair.ownerId});
  purge(registryMutator_->removeBatch(items, lane), lane);
}

std::int64_t Database::removeAllNow(const std::string& ownerId, const DatabaseRequest& request) {
  const auto removal = registryMutator_->removeAll(ownerId, request.lane);
  for (const auto& id : removal.fullyRemoved) {
    documentCache_.remove(id);
    deleteDocumentFiles(id);
  }
  tableMutator_->removeAll(removal.fullyRemoved, request);
  return static_cast<std::int64_t>(removal.allOwned.size());
}

GroupRemoval Database::removeGroupsNow(const std::vector<std::string>& groupIds, const std::string& ownerId,
                                       const kyr::LaneID& lane) {
  auto removal = registryMutator_->removeGroups(groupIds, ownerId, lane);
  purge(removal.fullyRemoved, lane);
  return removal;
}

std::optional<Group> Database::buildGroup(const Group& entry, const LattixRegistry& registry) const {
  return GroupListings::buildGroup(entry, registry, [this](const std::string& id) { return document(id); });
}

std::optional<Group> Database::buildGroup(const std::string& groupId, const LattixRegistry& registry) const {
  const Group* record = registry.groupRecord(groupId);
  if (!record) return std::nullopt;
  return buildGroup(*record, registry);
}

void Database::initializeTable() {
  const auto node = nodeId_.text();
  auto restoredTable = StateFile<PartitionTable>(FilePersistence("table-" + node, baseLogger_)).restoreWithStatus();
  auto restoredGraph = StateFile<GraphStore>(FilePersistence("graph-" + node, baseLogger_)).restoreWithStatus();
  tableUnusable_ = restoredTable.status == RestoreStatus::unusable;
  auto table = std::move(restoredTable.value).value_or(PartitionTable());
  auto graph = std::move(restoredGraph.value).value_or(GraphStore());
  const auto documents = table.keys().size();
  const auto entities = graph.entities().size();
  tableMutator_->seed(std::move(table));
  tableMutator_->seedGraph(std::move(graph));
  logger_.info([&] {
    return "\u269C\uFE0F Restore Table [table-" + node + "] \u2014 " + std::to_string(documents) + " document(s), " +
           std::to_string(entities) + " entity(ies)";
  }, {.event = "Table Restored", .service = Service::database});
}

void Database::reconcileTableWithRegistry() {
  auto registry = registryMutator_->snapshot();
  if (!registry) return;
  const auto node = nodeId_.text();
  auto table = tableMutator_->snapshot().value_or(PartitionTable());
  auto graph = tableMutator_->graphSnapshot().value_or(GraphStore());

  // A pass that drops entries never runs against an empty default that
  // stands in for a file that could not be read: that file was set aside
  // and its entries are not gone.
  if (!registryUnreadable_) {
    std::vector<std::string> orphans;
    for (const auto& id : table.keys()) {
      if (!registry->documentOwners->contains(id)) orphans.push_back(id);
    }
    if (!orphans.empty()) {
      for (const auto& id : orphans) graph.detach(id, table.remove(id));
      StateFile<PartitionTable>(FilePersistence("table-" + node, baseLogger_)).write(table);
      StateFile<GraphStore>(FilePersistence("graph-" + node, baseLogger_)).write(graph);
      tableMutator_->seed(table);
      tableMutator_->seedGraph(graph);
      logger_.info([&] {
        return "\u26A0\uFE0F Removed " + std::to_string(orphans.size()) + " orphaned document(s) from partition table";
      }, {.event = "Table Init", .service = Service::database});
    }
  }
  if (!tableUnusable_) {
    std::vector<std::string> unindexed;
    for (const auto& [id, owners] : *registry->documentOwners) {
      if (!table.indices().contains(id)) unindexed.push_back(id);
    }
    if (!unindexed.empty()) {
      for (const auto& id : unindexed) {
        registry->removeOrphaned(id);
        documentCache_.remove(id);
      }
      StateFile<LattixRegistry>(FilePersistence(registryKey(), baseLogger_)).write(*registry);
      registryMutator_->seed(*registry);
      logger_.warning([&] {
        return "\u26A0\uFE0F [Table Init] Dropped " + std::to_string(unindexed.size()) +
               " registry document(s) missing a table index \u2014 re-index required";
      }, {.service = Service::database});
    }
  }
}

}  // namespace lattix
