// The partition records searches read, kept in memory in front of the
// partition-data files so that a search opens no file for a document whose
// records are held here. Records are kept without their embeddings, which
// searches never read.
//
// Bounded: holds at most `capacityBytes` of record text (ids, URLs, texts,
// owners) plus a fixed charge per record, evicting the least recently used
// document first. A capacity of zero holds nothing.
//
// Consistency: the store's serial write queue is the only writer of
// partition-data files and tells the cache of every change, after the file
// changed: store() once a document's file is written, forget() once it is
// deleted, clear() for the whole node. A reader that found nothing may
// offer what it read from the file with fill(), passing the epoch it took
// before reading; the offer is kept only when no change to that document's
// share of the cache came in between. So the cache never holds records
// older than the file, and never records of a removed or replaced document.
//
// Thread-safe: the documents are spread over shards, each behind a mutex.
#pragma once

#include "Lattix/index/PartitionData.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace lattix {

class PartitionRecordCache {
 public:
  using Records = std::vector<PartitionData>;

  explicit PartitionRecordCache(std::size_t capacityBytes);
  PartitionRecordCache(const PartitionRecordCache&) = delete;
  PartitionRecordCache& operator=(const PartitionRecordCache&) = delete;

  // The document's records, or null when they are not held.
  std::shared_ptr<const Records> find(const std::string& documentId);
  // Where the document's share of the cache stands now; take it before
  // reading the file whose records fill() offers.
  std::uint64_t epoch(const std::string& documentId) const;
  // Keeps `records` unless the document's share changed since `epoch`.
  void fill(const std::string& documentId, std::shared_ptr<const Records> records, std::uint64_t epoch);
  // The write queue's changes, each made after the file changed.
  void store(const std::string& documentId, const Records& records);
  void forget(const std::string& documentId);
  void clear();

  // The records as the cache keeps them: embeddings left out.
  static std::shared_ptr<const Records> kept(Records records);

 private:
  struct Entry {
    std::string documentId;
    std::shared_ptr<const Records> records;
    std::size_t bytes = 0;
  };
  struct Shard {
    mutable std::mutex mutex;
    std::list<Entry> recency;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> entries;
    std::size_t bytes = 0;
    std::uint64_t epoch = 0;
  };
  static constexpr std::size_t kShards = 16;

  Shard& shardOf(const std::string& documentId) const;
  // REQUIRES: shard.mutex held.
  void insert(Shard& shard, const std::string& documentId, std::shared_ptr<const Records> records);
  static void erase(Shard& shard, const std::string& documentId);

  const std::size_t shardCapacity_;
  mutable std::array<Shard, kShards> shards_;
};

}  // namespace lattix
