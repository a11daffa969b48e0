// Filing a batch of documents, and linking further owners to filed ones.
#include "Lattix/store/Database.h"

#include "Lattix/files/DocumentFiles.h"
#include "Lattix/store/put/FilingChecks.h"
#include "platform/unicode/CaseMapping.h"

#include <spdlog/spdlog.h>

#include <bit>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <set>

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;
using Tag = LattixLogger::RequestTag;

struct Prepared {
  Document document;
  std::vector<Partition> partitions;
  std::vector<bool> keepEmbeddings;
  std::optional<DatabaseUpdate> update;
  const BatchPutItem* item = nullptr;
};

std::vector<std::byte> littleEndianBytes(const std::vector<float>& floats) {
  std::vector<std::byte> bytes;
  bytes.reserve(floats.size() * 4);
  for (float value : floats) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::byte>((bits >> shift) & 0xffu));
  }
  return bytes;
}

std::string fileURL(const std::filesystem::path& path) { return "file://" + path.string(); }

}  // namespace

void Database::putBatch(std::vector<BatchPutItem> items, const DatabaseRequest& request) {
  const auto pass = writes_.enter();
  const TicketCloser closer(backlog_, record(journaled::Put{items, request}, items.size()));
  waitUntilInitialized();
  putBatchNow(std::move(items), request);
}

void Database::putBatchNow(std::vector<BatchPutItem> items, const DatabaseRequest& request) {
  const LattixLogger::Entry warning{.service = Service::embedding, .request = Tag::of(request)};
  const LattixLogger::Entry event{.event = "Put Batch", .service = Service::embedding, .request = Tag::of(request)};

  // What the state files could not hold is refused outright: saved, it
  // would make every later save fail.
  if (const auto fault = requestFault(request)) {
    logger_.error([&] { return "Put Batch: refused " + std::to_string(items.size()) + " doc(s): " + *fault; }, warning);
    return;
  }
  const FilingLimits unlimited{std::numeric_limits<std::size_t>::max()};
  for (auto& item : items) {
    if (const auto removed = removeUnkeepableGraphFacts(item.graph)) {
      logger_.warning([&] {
        return "Put Batch: left out " + std::to_string(removed) + " graph fact(s) of " + shownId(item.id) +
               " that the state files could not hold";
      }, warning);
    }
  }
  std::erase_if(items, [&](const BatchPutItem& item) {
    const auto fault = itemFault(item, unlimited);
    if (!fault) return false;
    logger_.error([&] { return "Put Batch: refused document " + shownId(item.id) + ": " + *fault; }, warning);
    return true;
  });

  // 1. Items filed under another lane stay there.
  if (const auto registry = registryMutator_->snapshot(); registry && !request.lane.isUnscoped()) {
    std::erase_if(items, [&](const BatchPutItem& item) {
      const auto filed = registry->documentLanes->find(item.id);
      if (filed == registry->documentLanes->end() || filed->second == request.lane) return false;
      logger_.warning([&] {
        return "Put Batch: dropped " + item.id + " \u2014 it belongs to lane " + filed->second.description() + ", not " +
               request.lane.rawValue();
      }, warning);
      return true;
    });
  }

  // 2. A group of another owner or lane refuses the whole batch.
  if (request.group) {
    if (const auto registry = registryMutator_->snapshot()) {
      const auto owner = registry->groupOwners->find(request.group->id);
      const bool foreign = owner != registry->groupOwners->end() && owner->second.id != request.ownerId;
      if (foreign || (!request.lane.isUnscoped() && !registry->admits(request.group->id, request.lane))) {
        logger_.warning([&] {
          return "Put Batch: dropped " + std::to_string(items.size()) + " doc(s) \u2014 group " + request.group->id +
                 " belongs to another owner or lane";
        }, warning);
        return;
      }
    }
  }

  // 3. A later filing of the same document overtakes an earlier one.
  std::map<std::string, std::uint64_t> highest;
  for (const auto& item : items) {
    if (item.sequence > 0) highest[item.id] = std::max(highest[item.id], item.sequence);
  }
  const auto applied = appliedPutSequence_.get();
  std::erase_if(items, [&](const BatchPutItem& item) {
    if (item.sequence == 0) return false;
    const auto recorded = applied.find(item.id);
    const bool older = item.sequence < highest[item.id] || (recorded != applied.end() && recorded->second > item.sequence);
    if (older) logger_.info([&] { return "Skipped an older filing of " + item.id; }, event);
    return older;
  });
  if (items.empty()) return;
  appliedPutSequence_.withLock([&](auto& map) {
    for (const auto& item : items) {
      if (item.sequence > 0) map[item.id] = item.sequence;
    }
    return 0;
  });

  std::size_t entries = 0;
  for (const auto& item : items) entries += item.data.size();
  logger_.info([&] {
    return "Starting batch index (" + std::to_string(items.size()) + " doc(s), " + std::to_string(entries) +
           " partition(s))";
  }, event);

  // 7. Documents and partitions.
  const auto root = FilePersistence::getDefaultURL();
  std::vector<Prepared> prepared;
  prepared.reserve(items.size());
  for (const auto& item : items) {
    const auto key = *DocumentFiles::documentKey(item.id);
    const auto documentURL = fileURL(root / key);
    Prepared entry{Document{item.id, documentURL, request.ownerId, item.name, std::chrono::system_clock::now(), request.lane},
                   {}, {}, item.update, &item};
    for (std::size_t position = 0; position < item.data.size(); ++position) {
      auto decoded = item.data[position].embedding.values();
      if (!decoded) {
        logger_.error([&] { return "Put Batch: an embedding of " + item.id + " is not Base64 of 32-bit floats; its partition is left out"; }, warning);
        continue;
      }
      std::vector<float> floats = std::move(*decoded);
      if (floats.empty()) continue;
      if (position >= item.texts.size()) {
        logger_.error([&] { return "Put Batch: " + item.id + " has no text for partition " + std::to_string(position) + "; it is left out"; }, warning);
        continue;
      }
      const auto* override = item.partitions && position < item.partitions->size() ? &(*item.partitions)[position] : nullptr;
      Partition partition;
      partition.id = computeNumericHash(floats, item.id, static_cast<std::int64_t>(position));
      partition.documentId = item.id;
      partition.url = override && override->url ? *override->url : documentURL;
      partition.embedding = std::move(floats);
      partition.mediaType = item.mediaType;
      partition.text = item.texts[position];
      partition.ownerId = platform::unicode::lowercased(request.ownerId);
      entry.partitions.push_back(std::move(partition));
      entry.keepEmbeddings.push_back(override && override->keepEmbedding);
    }
    prepared.push_back(std::move(entry));
  }

  // 8. Files, at most eight writers at once; each id's files from its last item.
  std::map<std::string, std::size_t> lastOf;
  for (std::size_t i = 0; i < prepared.size(); ++i) lastOf[prepared[i].document.id] = i;
  std::map<std::string, bool> written;
  std::deque<std::pair<std::string, std::future<bool>>> running;
  auto finishOne = [&] {
    auto& [id, result] = running.front();
    written[id] = result.get();
    running.pop_front();
  };
  for (const auto& [id, index] : lastOf) {
    if (running.size() == 8) finishOne();
    const auto* entry = &prepared[index];
    running.emplace_back(id, std::async(std::launch::async, [this, entry] {
      const auto key = *DocumentFiles::documentKey(entry->document.id);
      std::vector<PartitionData> records;
      for (std::size_t i = 0; i < entry->partitions.size(); ++i) {
        const auto& partition = entry->partitions[i];
        std::optional<std::vector<std::byte>> kept;
        if (entry->keepEmbeddings[i] && !partition.embedding.empty()) kept = littleEndianBytes(partition.embedding);
        records.push_back({partition.id, partition.url, partition.mediaType, partition.text, partition.ownerId, kept});
      }
      const bool document = FilePersistence(key, baseLogger_).write(entry->document);
      const bool parts = FilePersistence(key + "-parts", baseLogger_).write(records);
      if (parts) {
        partitionRecords_.store(entry->document.id, records);
      } else {
        partitionRecords_.forget(entry->document.id);
      }
      return document && parts;
    }));
  }
  while (!running.empty()) finishOne();
  std::erase_if(prepared, [&](const Prepared& entry) {
    if (written[entry.document.id]) return false;
    logger_.error([&] { return "Put Batch: the files of " + entry.document.id + " could not be written; it is not filed"; },
                  warning);
    return true;
  });
  if (prepared.empty()) return;

  // 9, 10. Cache and registry.
  std::vector<Document> filedDocuments;
  filedDocuments.reserve(prepared.size());
  for (const auto& entry : prepared) filedDocuments.push_back(entry.document);
  documentCache_.cacheBatch(filedDocuments);
  std::vector<RegistryMutator::RegisterItem> registrations;
  for (const auto& entry : prepared) registrations.push_back({entry.document, request.group, request.ownerId});
  registryMutator_->registerBatch(registrations, request.lane);

  // 11. Documents the new ones replace, each once, never one filed just now.
  std::set<std::string> filed;
  for (const auto& entry : prepared) filed.insert(entry.document.id);
  std::set<std::string> replaced;
  for (const auto& entry : prepared) {
    if (!entry.update || entry.update->operation != DatabaseUpdate::Operation::remove) continue;
    const auto& id = entry.update->documentId;
    if (filed.contains(id) || !replaced.insert(id).second) continue;
    removeNow(id, request.group, request.ownerId, request.lane);
  }

  // 12. Partition table and graph.
  std::vector<TableMutator::BatchItem> indexed;
  for (const auto& entry : prepared) {
    indexed.push_back({entry.document.id, entry.partitions, entry.item->graph, entry.item->metadata, request});
  }
  tableMutator_->putBatch(indexed, false);

  for (const auto& entry : prepared) {
    logger_.info([&] {
      return "Indexed document (docId: " + entry.document.id + ", partitions: " + std::to_string(entry.partitions.size()) +
             ") \u2192 partition table + graph";
    }, {.event = "Put Batch", .service = Service::embedding, .request = Tag::of(request),
        .flow = LattixLogger::DatabaseFlow::embed(entry.document.id)});
  }
}

std::vector<std::string> Database::linkOwnerBatch(const std::vector<std::string>& documentIds,
                                                  const DatabaseRequest& request) {
  if (documentIds.empty()) return {};
  const auto pass = writes_.enter();
  const TicketCloser closer(backlog_, record(journaled::LinkOwners{documentIds, request}, 0));
  waitUntilInitialized();
  return linkOwnerBatchNow(documentIds, request);
}

std::vector<std::string> Database::linkOwnerBatchNow(const std::vector<std::string>& documentIds,
                                                     const DatabaseRequest& request) {
  std::vector<RegistryMutator::LinkItem> items;
  for (const auto& id : documentIds) items.push_back({id, request.group, request.ownerId});
  auto refused = registryMutator_->linkOwnerBatch(items, request.lane);
  logger_.info([&] {
    auto line = "Linked owner " + request.ownerId + " to " + std::to_string(documentIds.size() - refused.size()) +
                " existing document(s)";
    if (!refused.empty()) line += ", refused " + std::to_string(refused.size()) + " in another lane";
    return line;
  }, {.event = "Link Owner Batch", .service = Service::embedding, .request = Tag::of(request)});
  return refused;
}

}  // namespace lattix
