#include "Lattix/index/PartitionIndex.h"

#include "Lattix/index/detail/CodeScan.h"
#include "platform/unicode/CaseMapping.h"

#include <algorithm>
#include <cstdio>

namespace lattix {
namespace {

// The placeholder URL of a hit whose stored record could not be read: a
// file URL with an empty path.
constexpr const char* emptyFileURL = "file://";

// This thread's distance-table storage, kept from one search to the next so
// that a scan over many small documents does not allocate a table for each.
// The storage of a large table (a big document's codebooks) is given back
// after use instead of staying with every worker thread.
class ScratchTable {
 public:
  ScratchTable() : table_(storage()) {}
  ~ScratchTable() {
    if (table_.values.capacity() > keptFloats) table_.values = {};
  }
  ScratchTable(const ScratchTable&) = delete;
  ScratchTable& operator=(const ScratchTable&) = delete;

  DistanceTable& operator*() noexcept { return table_; }

 private:
  static constexpr std::size_t keptFloats = std::size_t{1} << 16;
  static DistanceTable& storage() {
    thread_local DistanceTable table;
    return table;
  }
  DistanceTable& table_;
};

// Slots whose distances are summed side by side: independent running sums
// keep the adder busy where one sum would wait on each addition.
constexpr std::size_t scanBlock = 8;

std::string formatted(float distance) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(distance));
  return text;
}

}  // namespace

std::string PartitionIndex::TrainingReport::message(const std::string& documentId) const {
  return "✨ PQ trained — " + std::to_string(partitionCount) + " partition(s) compressed (docId: " + documentId +
         ", total: " + std::to_string(slotCount) + ", entities: " + std::to_string(entityCount) + ")";
}

PartitionIndex PartitionIndex::fromStored(PartitionQuantizer pq, std::vector<PartitionSlot> slots,
                                          std::vector<std::string> entityIds,
                                          std::optional<std::vector<std::byte>> metadata) {
  PartitionIndex index;
  index.pq_ = std::move(pq);
  for (auto& slot : slots) {
    index.appendSlot(std::move(slot.id), std::move(slot.documentId),
                     slot.compressedEmbedding ? &*slot.compressedEmbedding : nullptr);
  }
  index.entityIds_ = std::move(entityIds);
  index.metadata_ = std::move(metadata);
  return index;
}

void PartitionIndex::appendSlot(std::string id, std::string documentId, const std::vector<std::uint16_t>* codes) {
  const auto m = static_cast<std::size_t>(std::max<std::int64_t>(pq_.numSubvectors(), 0));
  SlotHeader header{std::move(id), std::move(documentId), codes != nullptr};
  bool fits = false;
  const auto start = codes_.size();
  codes_.resize(start + m, 0);
  if (codes) {
    fits = codes->size() == m && pq_.positionCount() == m;
    for (std::size_t position = 0; fits && position < m; ++position) fits = (*codes)[position] < pq_.centroidCount(position);
    if (fits) {
      std::copy(codes->begin(), codes->end(), codes_.begin() + static_cast<std::ptrdiff_t>(start));
    } else {
      unfitCodes_.emplace(slots_.size(), *codes);
    }
  }
  slots_.push_back(std::move(header));
  searchable_.push_back(fits ? 1 : 0);
}

PartitionSlot PartitionIndex::slot(std::size_t index) const {
  const auto& header = slots_[index];
  PartitionSlot slot{header.id, header.documentId, std::nullopt};
  if (!header.hasCodes) return slot;
  if (auto unfit = unfitCodes_.find(index); unfit != unfitCodes_.end()) {
    slot.compressedEmbedding = unfit->second;
  } else {
    const auto m = static_cast<std::size_t>(pq_.numSubvectors());
    slot.compressedEmbedding.emplace(codes_.begin() + static_cast<std::ptrdiff_t>(index * m),
                                     codes_.begin() + static_cast<std::ptrdiff_t>(index * m + m));
  }
  return slot;
}

std::vector<PartitionSlot> PartitionIndex::slots() const {
  std::vector<PartitionSlot> result;
  result.reserve(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) result.push_back(slot(i));
  return result;
}

PartitionIndex::TrainingReport PartitionIndex::train(const std::vector<Partition>& partitions,
                                                     std::vector<std::string> entityIds) {
  RandomSource random;
  return train(partitions, std::move(entityIds), random);
}

PartitionIndex::TrainingReport PartitionIndex::train(const std::vector<Partition>& partitions,
                                                     std::vector<std::string> entityIds, RandomSource& random) {
  std::vector<std::vector<float>> vectors;
  vectors.reserve(partitions.size());
  for (const auto& partition : partitions) vectors.push_back(partition.embedding);
  const auto codes = pq_.train(vectors, random);
  // Slots filed before this training were encoded by other codebooks.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].hasCodes && !unfitCodes_.contains(i)) unfitCodes_.emplace(i, slot(i).compressedEmbedding.value());
    searchable_[i] = 0;
  }
  // The scan sums every slot's row before it looks at the flag: rows of
  // slots that are never searched hold code 0, which every table has.
  std::fill(codes_.begin(), codes_.end(), 0);
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    appendSlot(partitions[i].id, partitions[i].documentId, i < codes.size() ? &codes[i] : nullptr);
  }
  entityIds_ = std::move(entityIds);
  return {partitions.size(), slots_.size(), entityIds_.size()};
}

std::optional<std::size_t> PartitionIndex::comparableLength(std::size_t queryLength) const noexcept {
  const auto m = pq_.numSubvectors();
  if (m <= 0 || pq_.positionCount() == 0 || pq_.centroidCount(0) == 0) return std::nullopt;
  const auto full = static_cast<std::size_t>(m) * pq_.subvectorLength();
  // A query of the training length whose size is no multiple of M is
  // compared on the same first M × d components that training used.
  if (queryLength == full || queryLength == pq_.dimension()) return full;
  return std::nullopt;
}

std::vector<PartitionIndex::Candidate> PartitionIndex::topKSlotsByDistance(const DistanceTable& table,
                                                                           std::int64_t k) const {
  std::vector<Candidate> best;
  // Code rows are M codes long; a table of another row count (a stored
  // quantiser whose codebooks do not match M) has no searchable slot.
  if (k < 1 || table.rows != static_cast<std::size_t>(pq_.numSubvectors())) return best;
  const auto limit = static_cast<std::size_t>(k);
  best.reserve(std::min(limit, slots_.size()) + 1);
  // Most slots are farther than a full list's last entry; that test stays
  // in the loop and only admitted slots pay for the insertion.
  const auto insert = [&](std::size_t slot, float distance) {
    const auto at = std::lower_bound(best.begin(), best.end(), distance,
                                     [](const Candidate& c, float d) { return c.distance < d; });
    best.insert(at, Candidate{slot, distance});
    if (best.size() > limit) best.pop_back();
  };
  const auto offer = [&](std::size_t slot, float distance) __attribute__((always_inline)) {
    if (!searchable_[slot]) return;
    if (best.size() == limit && distance >= best.back().distance) return;
    insert(slot, distance);
  };
  const auto m = table.rows;
  const std::size_t count = slots_.size();
  std::size_t i = 0;
  float distances[scanBlock];
  for (; i + scanBlock <= count; i += scanBlock) {
    detail::sumCodeRows<scanBlock>(table, codes_.data() + i * m, distances);
    for (std::size_t j = 0; j < scanBlock; ++j) offer(i + j, distances[j]);
  }
  for (; i < count; ++i) {
    detail::sumCodeRows<1>(table, codes_.data() + i * m, distances);
    offer(i, distances[0]);
  }
  return best;
}

void PartitionIndex::reconstruct(const Candidate& candidate, const MetadataLoader& loader, Partition& partition) const {
  const auto& header = slots_[candidate.slot];
  std::optional<PartitionData> data;
  if (loader) data = loader(header.documentId, header.id);
  partition.id = header.id;
  partition.documentId = header.documentId;
  const auto m = static_cast<std::size_t>(pq_.numSubvectors());
  const auto* codes = codes_.data() + candidate.slot * m;
  partition.compressedEmbedding.emplace(codes, codes + m);
  if (data) {
    partition.url = std::move(data->url);
    partition.mediaType = data->mediaType;
    partition.text = std::move(data->data);
    partition.ownerId = platform::unicode::lowercased(data->ownerId);
  } else {
    partition.url = emptyFileURL;
  }
}

std::vector<PartitionIndex::Candidate> PartitionIndex::closestSlots(std::span<const float> query,
                                                                    std::int64_t k) const {
  ScratchTable table;
  pq_.buildDistanceTable(query, *table);
  return topKSlotsByDistance(*table, k);
}

std::vector<std::pair<Partition, float>> PartitionIndex::searchWithScores(std::span<const float> query,
                                                                          std::int64_t k,
                                                                          const MetadataLoader& loader) const {
  const auto length = comparableLength(query.size());
  if (!length) return {};
  const auto candidates = closestSlots(query.first(*length), k);
  std::vector<std::pair<Partition, float>> hits(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    reconstruct(candidates[i], loader, hits[i].first);
    hits[i].second = candidates[i].distance;
  }
  return hits;
}

PartitionIndex::SearchOutcome PartitionIndex::search(std::span<const float> query, std::int64_t k,
                                                     const MetadataLoader& loader, bool adjustWithOrlanza) const {
  SearchOutcome outcome;
  const auto length = comparableLength(query.size());
  if (!length) return outcome;
  auto candidates = closestSlots(query.first(*length), k);
  const float threshold = pq_.adaptiveThreshold().value_or(0.5f * static_cast<float>(pq_.numSubvectors()));

  if (adjustWithOrlanza) {
    OrlanzaAdjustment adjustment;
    adjustment.partitionCount = static_cast<std::int64_t>(candidates.size());
    for (const auto& c : candidates) adjustment.original.push_back(formatted(c.distance));
    auto resorted = candidates;
    std::stable_sort(resorted.begin(), resorted.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    for (const auto& c : resorted) adjustment.inferred.push_back(formatted(c.distance));
    adjustment.pqDistanceThreshold = threshold;
    for (const auto& c : candidates) {
      float smallest = c.distance;
      for (const auto& other : candidates) {
        if (slots_[other.slot].id == slots_[c.slot].id) smallest = std::min(smallest, other.distance);
      }
      adjustment.entries.push_back({slots_[c.slot].id, c.distance, smallest, threshold});
    }
    outcome.adjustment = std::move(adjustment);
    candidates = std::move(resorted);
  }

  std::vector<Candidate> kept;
  for (const auto& c : candidates) {
    if (c.distance < threshold) kept.push_back(c);
  }
  if (kept.empty()) kept = std::move(candidates);
  outcome.result.scores.reserve(kept.size());
  outcome.result.partitions.resize(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    outcome.result.scores.push_back(kept[i].distance);
    auto& partition = outcome.result.partitions[i];
    reconstruct(kept[i], loader, partition);
    partition.metadata = metadata_;
  }
  return outcome;
}

}  // namespace lattix
