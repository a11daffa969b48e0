// Retrieval: the memory nodes search, the core filters their hits (recap
// documents, blank texts, more than top-k of one node), merges them into
// partitions, parks the scored partitions with the steering component, and
// asks Varo for the partitions' royalty contribution.
// Runs in the caller's thread; no failure of its own: a missing node
// connection or silent nodes give an empty result.

#include "Kyr/records/KyrRecord.h"
#include "Quib/core/QuibCore.h"
#include "platform/unicode/CaseMapping.h"

#include <map>
#include <set>
#include <unordered_map>

namespace quib {
namespace {

constexpr std::int64_t kExpandedTopK = 3;

bool isRecapDocument(const std::string& documentId) {
  if (documentId.starts_with("chat-recap-")) return true;
  // An app's ledger whose owner id makes no valid record id is kept under
  // the bare "recap-<owner>", which no record id can be.
  if (documentId.starts_with("recap-") && !kyr::KyrRecord::isValidID(documentId)) return true;
  auto parts = kyr::KyrRecord::parseDocumentID(documentId);
  return parts && parts->kind == kyr::KyrRecord::Kind::memory() && parts->id.starts_with("recap-");
}

bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

LogSubject subjectOf(const QuibRequest& request) {
  return {.requestId = request.requestID, .ownerId = request.ownerId};
}

}  // namespace

std::vector<lattix::v1::LattixPartitionResult> QuibCore::droppingRecaps(
    const std::vector<lattix::v1::LattixPartitionResult>& hits, std::int64_t topK) {
  std::vector<lattix::v1::LattixPartitionResult> kept;
  std::unordered_map<std::string, std::int64_t> keptPerNode;
  for (const auto& hit : hits) {
    if (isRecapDocument(hit.document_id()) || isBlank(hit.text())) continue;
    auto& count = keptPerNode[hit.lattix_id()];
    if (count >= topK) continue;
    ++count;
    kept.push_back(hit);
  }
  return kept;
}

SearchChatResult QuibCore::search(const std::optional<std::string>& query, const QuibRequest& request,
                                  std::int64_t topK, bool /*enableOrlanzaPark: every retrieval parks*/) {
  if (!query || query->empty()) {
    logger_.info("No query to search.", {.event = "Search", .requestId = request.requestID, .ownerId = request.ownerId});
    return {};
  }
  if (memoryNodes()) return searchWithLattixes(query, request, topK);
  logger_.warning("No Lattix client connected — returning empty result.", subjectOf(request));
  return {};
}

SearchChatResult QuibCore::searchWithLattixes(const std::optional<std::string>& query, const QuibRequest& request,
                                              std::int64_t topK) {
  if (!query || query->empty()) return {};
  MemoryNodes::SearchHits hits;
  if (auto nodes = memoryNodes()) hits = nodes->fanoutSearch(*query, request, topK + 1);
  const auto kept = droppingRecaps(hits.results, topK);

  std::map<std::string, float> scores;
  std::map<std::string, std::string> nodeOfPartition;
  std::vector<Partition> partitions;
  std::set<std::string> seen;
  for (const auto& hit : kept) {
    scores[hit.partition_id()] = hit.score();
    nodeOfPartition[hit.partition_id()] = hit.lattix_id();
    if (!seen.insert(hit.partition_id()).second) continue;
    Partition partition;
    partition.id = hit.partition_id();
    partition.documentId = hit.document_id();
    partition.url = "lattix://" + hit.lattix_id();
    partition.text = hit.text();
    partition.ownerId = platform::unicode::lowercased(hit.owner_id());
    partitions.push_back(std::move(partition));
  }

  std::vector<std::pair<float, Partition>> scored;
  for (const auto& partition : partitions) scored.emplace_back(scores[partition.id], partition);
  orlanza_.park(scored, request);

  SearchChatResult result;
  for (const auto& partition : partitions) {
    result.context.push_back(partition.text);
    auto node = nodeOfPartition.find(partition.id);
    result.references.push_back({partition.documentId, partition.id, partition.ownerId,
                                 node == nodeOfPartition.end() ? std::nullopt : std::optional(node->second),
                                 std::nullopt});
  }
  if (hits.trace) {
    result.trace = GraphTrace{{hits.trace->matched_entity_ids().begin(), hits.trace->matched_entity_ids().end()},
                              {hits.trace->expansion_edge_ids().begin(), hits.trace->expansion_edge_ids().end()},
                              hits.trace->expanded_document_count()};
  }
  result.retrieved = retrievedPartitions(partitions, scores);
  Varo::Payload payload;
  for (const auto& partition : partitions) {
    auto node = nodeOfPartition.find(partition.id);
    if (node == nodeOfPartition.end()) continue;
    if (auto uuid = platform::ids::Uuid::parse(node->second)) payload.peerSources.emplace(partition.id, *uuid);
  }
  // Documents that more than one owner holds share their royalty.
  std::map<std::string, std::set<std::string>> owners;
  for (const auto& partition : partitions) {
    if (!partition.ownerId.empty()) owners[partition.documentId].insert(partition.ownerId);
  }
  for (auto& [document, holders] : owners) {
    if (holders.size() > 1) payload.coOwners.emplace(document, std::move(holders));
  }
  payload.partitions = partitions;
  result.contribution = varo_.inference(payload, request).contribution;
  result.partitions = std::move(partitions);
  return result;
}

QueryExpansion QuibCore::expandQuery(const std::string& query, const QuibRequest& request) const {
  logger_.debug("🔭 " + std::to_string(query.size()) + "-byte query → Lattix-only mode, no local resonance variants",
                request.requestID);
  return {query, {}};
}

SearchChatResult QuibCore::searchExpanded(const QueryExpansion& expansion, const QuibRequest& request) {
  if (memoryNodes()) return searchWithLattixes(expansion.query, request, kExpandedTopK);
  logger_.warning("searchExpanded: no Lattix connected — returning empty result", subjectOf(request));
  return {};
}

}  // namespace quib
