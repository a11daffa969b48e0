#include "Lattix/state/PartitionRecordCache.h"

#include <functional>

namespace lattix {
namespace {

// What one record costs beyond its text: the record, its strings' heads and
// the list and map nodes, roughly.
constexpr std::size_t kRecordOverhead = 192;

std::size_t bytesOf(const PartitionRecordCache::Records& records) {
  std::size_t bytes = 0;
  for (const auto& record : records) {
    bytes += kRecordOverhead + record.id.size() + record.url.size() + record.data.size() + record.ownerId.size();
  }
  return bytes;
}

}  // namespace

PartitionRecordCache::PartitionRecordCache(std::size_t capacityBytes) : shardCapacity_(capacityBytes / kShards) {}

PartitionRecordCache::Shard& PartitionRecordCache::shardOf(const std::string& documentId) const {
  return shards_[std::hash<std::string>{}(documentId) % kShards];
}

std::shared_ptr<const PartitionRecordCache::Records> PartitionRecordCache::find(const std::string& documentId) {
  auto& shard = shardOf(documentId);
  std::lock_guard lock(shard.mutex);
  const auto found = shard.entries.find(documentId);
  if (found == shard.entries.end()) return nullptr;
  shard.recency.splice(shard.recency.begin(), shard.recency, found->second);
  return found->second->records;
}

std::uint64_t PartitionRecordCache::epoch(const std::string& documentId) const {
  auto& shard = shardOf(documentId);
  std::lock_guard lock(shard.mutex);
  return shard.epoch;
}

void PartitionRecordCache::fill(const std::string& documentId, std::shared_ptr<const Records> records,
                                std::uint64_t epoch) {
  auto& shard = shardOf(documentId);
  std::lock_guard lock(shard.mutex);
  if (shard.epoch != epoch || shard.entries.contains(documentId)) return;
  insert(shard, documentId, std::move(records));
}

void PartitionRecordCache::store(const std::string& documentId, const Records& records) {
  auto stored = kept(records);
  auto& shard = shardOf(documentId);
  std::lock_guard lock(shard.mutex);
  ++shard.epoch;
  erase(shard, documentId);
  insert(shard, documentId, std::move(stored));
}

void PartitionRecordCache::forget(const std::string& documentId) {
  auto& shard = shardOf(documentId);
  std::lock_guard lock(shard.mutex);
  ++shard.epoch;
  erase(shard, documentId);
}

void PartitionRecordCache::clear() {
  for (auto& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    ++shard.epoch;
    shard.entries.clear();
    shard.recency.clear();
    shard.bytes = 0;
  }
}

std::shared_ptr<const PartitionRecordCache::Records> PartitionRecordCache::kept(Records records) {
  for (auto& record : records) record.embedding.reset();
  return std::make_shared<const Records>(std::move(records));
}

void PartitionRecordCache::insert(Shard& shard, const std::string& documentId,
                                  std::shared_ptr<const Records> records) {
  const auto bytes = bytesOf(*records);
  if (bytes > shardCapacity_) return;
  while (shard.bytes + bytes > shardCapacity_ && !shard.recency.empty()) {
    const std::string oldest = shard.recency.back().documentId;
    erase(shard, oldest);
  }
  shard.recency.push_front({documentId, std::move(records), bytes});
  shard.entries.emplace(documentId, shard.recency.begin());
  shard.bytes += bytes;
}

void PartitionRecordCache::erase(Shard& shard, const std::string& documentId) {
  const auto found = shard.entries.find(documentId);
  if (found == shard.entries.end()) return;
  shard.bytes -= found->second->bytes;
  shard.recency.erase(found->second);
  shard.entries.erase(found);
}

}  // namespace lattix
