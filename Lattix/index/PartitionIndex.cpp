#include "Lattix/index/PartitionIndex.h"

#include "platform/unicode/CaseMapping.h"

#include <algorithm>
#include <cstdio>

namespace lattix {
namespace {

// The placeholder URL of a hit whose stored record could not be read: a
// file URL with an empty path.
constexpr const char* emptyFileURL = "file://";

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
  SlotHeader header{std::move(id), std::move(documentId), codes != nullptr, false};
  const auto start = codes_.size();
  codes_.resize(start + m, 0);
  if (codes) {
    bool fits = codes->size() == m && pq_.positionCount() == m;
    for (std::size_t position = 0; fits && position < m; ++position) fits = (*codes)[position] < pq_.centroidCount(position);
    if (fits) {
      std::copy(codes->begin(), codes->end(), codes_.begin() + static_cast<std::ptrdiff_t>(start));
    } else {
      unfitCodes_.emplace(slots_.size(), *codes);
    }
    header.searchable = fits;
  }
  slots_.push_back(std::move(header));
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
    slots_[i].searchable = false;
  }
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    appendSlot(partitions[i].id, partitions[i].documentId, i < codes.size() ? &codes[i] : nullptr);
  }
  entityIds_ = std::move(entityIds);
  return {partitions.size(), slots_.size(), entityIds_.size()};
}

std::optional<std::size_t> PartitionIndex::comparableLength(std::size_t queryLength) const noexcept {
  const auto m = pq_.numSubvectors();
  if (m <= 0 || pq_.positionCount() == 0 || pq_.centroidCount(0) == 0) return std::nullopt;
  const auto d = pq_.subvectorLength();
  const auto full = static_cast<std::size_t>(m) * d;
  if (queryLength == full) return full;
  // Embeddings whose size is no multiple of M were trained on their first
  // M × d components; a query of that size is compared on the same ones.
  if (queryLength % static_cast<std::size_t>(m) != 0 && queryLength / static_cast<std::size_t>(m) == d) return full;
  return std::nullopt;
}

std::vector<PartitionIndex::Candidate> PartitionIndex::topKSlotsByDistance(const DistanceTable& table,
                                                                           std::int64_t k) const {
  std::vector<Candidate> best;
  if (k < 1) return best;
  const auto limit = static_cast<std::size_t>(k);
  best.reserve(std::min(limit, slots_.size()) + 1);
  const auto m = table.rows;
  const auto stride = table.stride;
  const float* values = table.values.data();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].searchable) continue;
    const std::uint16_t* codes = codes_.data() + i * m;
    float distance = 0;
    for (std::size_t position = 0; position < m; ++position) distance += values[position * stride + codes[position]];
    if (best.size() == limit && distance >= best.back().distance) continue;
    const auto at = std::lower_bound(best.begin(), best.end(), distance,
                                     [](const Candidate& c, float d) { return c.distance < d; });
    best.insert(at, Candidate{i, distance});
    if (best.size() > limit) best.pop_back();
  }
  return best;
}

Partition PartitionIndex::reconstruct(const Candidate& candidate, const MetadataLoader& loader) const {
  const auto& header = slots_[candidate.slot];
  std::optional<PartitionData> data;
  if (loader) data = loader(header.documentId, header.id);
  Partition partition;
  partition.id = header.id;
  partition.documentId = header.documentId;
  partition.url = data ? data->url : emptyFileURL;
  const auto m = static_cast<std::size_t>(pq_.numSubvectors());
  const auto* codes = codes_.data() + candidate.slot * m;
  partition.compressedEmbedding.emplace(codes, codes + m);
  partition.mediaType = data ? data->mediaType : MediaType::text;
  partition.text = data ? data->data : std::string();
  if (data) partition.ownerId = platform::unicode::lowercased(data->ownerId);
  return partition;
}

std::vector<std::pair<Partition, float>> PartitionIndex::searchWithScores(std::span<const float> query,
                                                                          std::int64_t k,
                                                                          const MetadataLoader& loader) const {
  const auto length = comparableLength(query.size());
  if (!length) return {};
  const auto table = pq_.buildDistanceTable(query.first(*length));
  std::vector<std::pair<Partition, float>> hits;
  for (const auto& candidate : topKSlotsByDistance(table, k)) {
    hits.emplace_back(reconstruct(candidate, loader), candidate.distance);
  }
  return hits;
}

PartitionIndex::SearchOutcome PartitionIndex::search(std::span<const float> query, std::int64_t k,
                                                     const MetadataLoader& loader, bool adjustWithOrlanza) const {
  SearchOutcome outcome;
  const auto length = comparableLength(query.size());
  if (!length) return outcome;
  const auto table = pq_.buildDistanceTable(query.first(*length));
  auto candidates = topKSlotsByDistance(table, k);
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
  if (kept.empty()) kept = candidates;
  for (const auto& c : kept) {
    outcome.result.scores.push_back(c.distance);
    auto partition = reconstruct(c, loader);
    partition.metadata = metadata_;
    outcome.result.partitions.push_back(std::move(partition));
  }
  return outcome;
}

}  // namespace lattix
