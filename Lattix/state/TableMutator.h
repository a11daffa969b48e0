// The one writer of a memory node's partition table and knowledge graph.
//
// Every change to either goes through here, one operation at a time: filing
// documents (their partition files, graph facts and trained indexes),
// removing them, clearing the node, re-applying a document's graph after a
// new extraction and the graph administration commands. Readers never come
// here: they take snapshot() and graphSnapshot() from the two holders.
//
// Saving: filings and re-applied graphs are written by a save about one
// second after the first unsaved change, in the background; removals, graph
// commands and clearing write both state files before they return;
// flushAllForShutdown() writes whatever is not on disk yet. No operation
// reports an error; a failed write is logged by the file and repeated by the
// next save.
//
// Thread-safe: operations serialise on one mutex, released between the
// documents of a batch so that other work can run in between; each step
// re-reads the current table and graph.
#pragma once

#include "Lattix/graph/GraphStore.h"
#include "Lattix/index/PartitionTable.h"
#include "Lattix/logging/LattixLogger.h"
#include "Lattix/state/DelayedTask.h"
#include "Lattix/state/LattixCache.h"
#include "Lattix/state/LockBoxes.h"
#include "Lattix/files/Uuid.h"
#include "Lattix/records/DatabaseRequest.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lattix {

class TableMutator {
 public:
  // One document to file.
  struct BatchItem {
    std::string id;
    std::vector<Partition> partitions;
    GraphPayload graph;
    std::optional<std::vector<std::byte>> metadata;
    DatabaseRequest request;
  };

  // A graph administration command.
  struct DeleteEntity { std::string id; };
  struct DeleteRelationship { std::string id; };
  struct Rename { std::string id; std::string newName; };
  struct Merge { std::string from; std::string into; };
  struct SetKind { std::string id; std::string newKind; };
  using GraphMutation = std::variant<DeleteEntity, DeleteRelationship, Rename, Merge, SetKind>;

  // `seed` makes index training reproducible (tests); production trainings
  // draw from the system's random source. `saveDelay` is the debounce of
  // bulk changes.
  TableMutator(const Uuid& nodeId, LattixLogger logger, std::optional<std::uint64_t> seed = std::nullopt,
               std::chrono::milliseconds saveDelay = std::chrono::seconds(1));
  TableMutator(const TableMutator&) = delete;
  TableMutator& operator=(const TableMutator&) = delete;

  // Files each item in order: its partition file (when asked), the graph
  // facts (replacing the document's earlier ones) and a new index.
  void putBatch(const std::vector<BatchItem>& items, bool persistPartitionData);
  void remove(const std::string& documentId);
  void removeAll(const std::vector<std::string>& documentIds, const DatabaseRequest& request);
  // The id under which the entity now lives; nothing for deletions and
  // unknown entities.
  std::optional<std::string> mutateGraph(const GraphMutation& mutation);
  void reapplyGraph(const std::string& documentId, const GraphPayload& payload, const DatabaseRequest& request);
  // Empties table and graph (partition files stay) and writes both.
  void clearAll();
  void flushAllForShutdown();

  std::optional<PartitionTable> snapshot() const { return cache_.current(); }
  std::optional<GraphStore> graphSnapshot() const { return graphCache_.current(); }
  std::uint64_t mutationVersion() const { return version_.get(); }

  // The table and graph as they are now, to learn later whether a save has
  // put them (or newer values) on disk.
  struct SavePoint {
    std::uint64_t table = 0;
    std::uint64_t graph = 0;
  };
  SavePoint savePoint() const { return {cache_.stamp(), graphCache_.stamp()}; }
  bool hasSaved(const SavePoint& point) const { return cache_.isSaved(point.table) && graphCache_.isSaved(point.graph); }
  // Starts a background save of whatever is not on disk yet; returns at once.
  void saveUnsaved() {
    cache_.saveLatest();
    graphCache_.saveLatest();
  }

  void seed(PartitionTable table) { cache_.seed(std::move(table)); }
  void seedGraph(GraphStore graph) { graphCache_.seed(std::move(graph)); }

 private:
  void loadBoth();
  void storeBoth(PartitionTable table, GraphStore graph);
  void saveBoth();
  void savePartitionData(const std::string& documentId, const std::vector<Partition>& partitions);
  void deletePartitionData(const std::string& documentId);
  void scheduleSave();  // REQUIRES: mutex_ held
  void flushIfDirty();
  void cancelPendingSave();  // REQUIRES: mutex_ held

  LattixLogger logger_;
  LattixCache<PartitionTable> cache_;
  LattixCache<GraphStore> graphCache_;
  LockedValue<std::uint64_t> version_;
  std::mutex mutex_;  // one operation at a time
  RandomSource random_;
  const std::chrono::milliseconds saveDelay_;
  bool dirty_ = false;           // guarded by mutex_
  bool saveScheduled_ = false;   // guarded by mutex_
  DelayedTask flushTask_;        // last: joined before the rest goes
};

}  // namespace lattix
