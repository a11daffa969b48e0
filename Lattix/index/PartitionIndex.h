// The vector index of one stored document: its trained product quantiser,
// one slot per embedded partition holding that partition's codes, the ids
// of the graph entities the document contributed, and the document-level
// metadata. It answers nearest-partition queries by asymmetric distance:
// the query stays exact and the stored partitions are compared through
// their codes (M table look-ups each). Texts, URLs and owners are not kept;
// a caller's loader fetches them for the hits only.
//
// A plain value: trained once inside the table mutator's serialised work,
// then only read; any number of searches may run on one instance at once.
#pragma once

#include "Lattix/index/OrlanzaAdjustment.h"
#include "Lattix/index/PartitionQuantizer.h"
#include "Lattix/index/ResultGroup.h"
#include "platform/plist/CodecFwd.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lattix {

struct PartitionSlot {
  std::string id;
  std::string documentId;
  std::optional<std::vector<std::uint16_t>> compressedEmbedding;  // M codes; none: never a candidate

  // Keys "id", "documentId" and, when present, "compressedEmbedding".
  void encode(platform::plist::Encoder& out) const;
  static PartitionSlot decode(const platform::plist::Decoder& in);
  friend bool operator==(const PartitionSlot&, const PartitionSlot&) = default;
};

class PartitionIndex {
 public:
  // One search's hits with, when asked for, its steering record.
  struct SearchOutcome {
    ResultGroup result;
    std::optional<OrlanzaAdjustment> adjustment;
  };

  // What a training did, for the caller's log line.
  struct TrainingReport {
    std::size_t partitionCount = 0;
    std::size_t slotCount = 0;
    std::size_t entityCount = 0;
    // "✨ PQ trained — N partition(s) compressed (docId: …, total: …, entities: …)"
    std::string message(const std::string& documentId) const;
  };

  // Untrained: a new quantiser, no slots, no entity ids, no metadata.
  PartitionIndex() = default;

  // An index as stored. Slots whose codes do not fit the quantiser (wrong
  // count, a code beyond its codebook) are kept but never searched.
  static PartitionIndex fromStored(PartitionQuantizer pq, std::vector<PartitionSlot> slots,
                                   std::vector<std::string> entityIds, std::optional<std::vector<std::byte>> metadata);

  const PartitionQuantizer& pq() const noexcept { return pq_; }
  std::size_t slotCount() const noexcept { return slots_.size(); }
  PartitionSlot slot(std::size_t index) const;
  std::vector<PartitionSlot> slots() const;
  const std::vector<std::string>& entityIds() const noexcept { return entityIds_; }
  void setEntityIds(std::vector<std::string> ids) { entityIds_ = std::move(ids); }
  const std::optional<std::vector<std::byte>>& metadata() const noexcept { return metadata_; }
  void setMetadata(std::optional<std::vector<std::byte>> metadata) { metadata_ = std::move(metadata); }
  // The bytes the codes take in memory.
  std::size_t codeBytes() const noexcept { return codes_.size() * sizeof(std::uint16_t); }

  // Trains the quantiser on the partitions' embeddings (all non-empty, one
  // size), appends one slot per partition and replaces the entity ids.
  TrainingReport train(const std::vector<Partition>& partitions, std::vector<std::string> entityIds,
                       RandomSource& random);
  TrainingReport train(const std::vector<Partition>& partitions, std::vector<std::string> entityIds);

  // Both searches answer a query of M × d components, or of the training
  // length when that is no multiple of M (compared on its first M × d
  // components); any other length, and an untrained index, get no hits.

  // The k closest partitions with their distances, closest first; no
  // threshold. Stored metadata is not attached.
  std::vector<std::pair<Partition, float>> searchWithScores(std::span<const float> query, std::int64_t k,
                                                            const MetadataLoader& loader) const;

  // The k closest partitions, those under the adaptive threshold (all k
  // when none is), with the index's metadata attached; with
  // `adjustWithOrlanza`, the steering record of the candidates.
  SearchOutcome search(std::span<const float> query, std::int64_t k, const MetadataLoader& loader,
                       bool adjustWithOrlanza) const;

  // Keys "pq", "slots", "entity_ids" and, when present, "metadata".
  void encode(platform::plist::Encoder& out) const;
  static PartitionIndex decode(const platform::plist::Decoder& in);

  friend bool operator==(const PartitionIndex&, const PartitionIndex&) = default;

 private:
  struct Candidate {
    std::size_t slot;
    float distance;
  };
  struct SlotHeader {
    std::string id;
    std::string documentId;
    bool hasCodes = false;
    friend bool operator==(const SlotHeader&, const SlotHeader&) = default;
  };

  // How many leading query components take part, or nothing when the query
  // cannot be compared with this index.
  std::optional<std::size_t> comparableLength(std::size_t queryLength) const noexcept;
  // The k closest searchable slots to a comparable query, closest first.
  std::vector<Candidate> closestSlots(std::span<const float> query, std::int64_t k) const;
  std::vector<Candidate> topKSlotsByDistance(const DistanceTable& table, std::int64_t k) const;
  // Fills the empty `partition` with the candidate's hit.
  void reconstruct(const Candidate& candidate, const MetadataLoader& loader, Partition& partition) const;
  void appendSlot(std::string id, std::string documentId, const std::vector<std::uint16_t>* codes);

  PartitionQuantizer pq_;
  std::vector<SlotHeader> slots_;
  // M codes per slot, slot after slot; zeros for every slot that is never
  // searched, so that the scan may sum any row.
  std::vector<std::uint16_t> codes_;
  // One flag per slot: its codes fit the quantiser. Kept apart from the
  // headers so that the scan reads only this and `codes_`, sequentially.
  std::vector<std::uint8_t> searchable_;
  // Stored code lists that do not fit the quantiser, kept as read so that a
  // later save writes them back unchanged; such slots are never searched.
  std::map<std::size_t, std::vector<std::uint16_t>> unfitCodes_;
  std::vector<std::string> entityIds_;
  std::optional<std::vector<std::byte>> metadata_;
};

}  // namespace lattix
