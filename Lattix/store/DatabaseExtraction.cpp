// Changing what is filed without filing it again: graph re-extraction and
// code relations.
#include "Lattix/store/Database.h"

#include "Lattix/providers/enrichment/CodeRelationEnrichment.h"
#include "Lattix/providers/enrichment/GraphEnrichment.h"
#include "Lattix/files/DocumentFiles.h"
#include "Lattix/policy/ExtractionPolicyStore.h"
#include "Lattix/policy/ExtractionRoute.h"

namespace lattix {

std::optional<std::int64_t> Database::reExtract(const std::string& documentId, GraphExtracting& extractor,
                                                EmbeddingProviding& embedder, const DatabaseRequest& request) {
  const auto pass = writes_.enter();
  waitUntilInitialized();
  if (const auto registry = registryMutator_->snapshot(); registry && !request.lane.isUnscoped()) {
    const auto lane = registry->documentsInLane(request.lane);
    if (!lane || !lane->contains(documentId)) return std::nullopt;
  }
  const auto key = DocumentFiles::partitionDataKey(documentId);
  if (!key) return std::nullopt;
  const auto stored = FilePersistence(*key, baseLogger_).restore<std::vector<PartitionData>>().value_or(std::vector<PartitionData>{});
  std::vector<std::string> texts;
  for (const auto& record : stored) {
    if (!record.data.empty()) texts.push_back(record.data);
  }
  if (texts.empty()) return std::nullopt;

  const auto mediaType = stored.front().mediaType;
  auto routed = routeEntities(extractionRoute(mediaType), texts, ExtractionPolicyStore::current().maxEntities);
  if (routed.entities.empty() && !routed.needsExtraction) return std::nullopt;

  BatchPutItem item;
  item.id = documentId;
  item.texts = texts;
  item.graph.entities = std::move(routed.entities);
  item.needsExtraction = routed.needsExtraction;
  item.mediaType = mediaType;
  const auto graph = tableMutator_->graphSnapshot();
  const auto enriched = GraphEnrichment::run({std::move(item)}, &extractor, embedder, graph ? &*graph : nullptr, *baseLogger_);
  if (enriched.empty() || (enriched.front().graph.entities.empty() && enriched.front().graph.relationships.empty())) {
    return std::nullopt;
  }
  tableMutator_->reapplyGraph(documentId, enriched.front().graph, request);
  return static_cast<std::int64_t>(enriched.front().graph.entities.size());
}

void Database::relate(const BatchPutItem& item, GraphExtracting& extractor, EmbeddingProviding& embedder,
                      const DatabaseRequest& request) {
  if (item.mediaType != MediaType::code) return;
  // Its caller is a background worker with nobody to tell: a refusal is
  // logged here rather than thrown.
  std::optional<WriteGate::Pass> pass;
  try {
    pass.emplace(writes_.enter());
  } catch (const DatabaseClosedError& refusal) {
    logger_.warning([&] { return "Code relations of " + item.id + " dropped: " + refusal.what(); },
                    {.service = LattixLogger::ServicesType::database, .request = LattixLogger::RequestTag::of(request)});
    return;
  }
  waitUntilInitialized();
  const auto graph = tableMutator_->graphSnapshot();
  auto payload = CodeRelationEnrichment::relate(item, extractor, graph ? &*graph : nullptr, *baseLogger_);
  if (!payload) return;
  auto related = item;
  related.graph = std::move(*payload);
  related.needsExtraction = false;
  const auto fresh = tableMutator_->graphSnapshot();
  const auto enriched = GraphEnrichment::run({std::move(related)}, &extractor, embedder, fresh ? &*fresh : nullptr, *baseLogger_);
  if (enriched.empty()) return;
  queue_->enqueue(write_job::ReapplyGraph{item.id, enriched.front().graph, request});
}

}  // namespace lattix
