// The read path: searches over the partition indexes and the graph query.
#include "Lattix/store/Database.h"

#include "Lattix/providers/embedding/StandaloneGeneration.h"
#include "Lattix/files/DocumentFiles.h"
#include "Lattix/store/search/SearchScope.h"
#include "Lattix/registry/LattixSharedLanes.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;
using Tag = LattixLogger::RequestTag;

std::vector<std::string> sortedIntersection(const IdSet& ids, const std::set<std::string>& allowed) {
  std::vector<std::string> kept;
  for (const auto& id : ids) {
    if (allowed.contains(id)) kept.push_back(id);
  }
  return kept;
}

}  // namespace

SearchAnswer Database::search(const SearchQuery& query, const DatabaseRequest& request) const {
  waitUntilInitialized();
  SearchAnswer answer;
  const auto table = tableMutator_->snapshot();
  answer.registry = registryMutator_->snapshot();
  answer.graph = tableMutator_->graphSnapshot();
  if (answer.graph) {
    answer.seeds = seedSearch(*answer.graph, table ? table->keys().size() : 0, query,
                              request.mediaType == MediaType::code);
  }
  if (!table) {
    logger_.debug([] { return std::string("Index could not be retrieved to search for partitions."); },
                  {.service = Service::database, .request = Tag::of(request)});
    return answer;
  }
  if (!answer.registry) return answer;
  PartitionTable::SearchInput input;
  input.matchedEntityIds = answer.seeds.entityIds;
  input.matchedRelationshipIds = answer.seeds.relationshipIds;
  input.matchedPredicateIds = answer.seeds.predicateIds;
  input.identifierScores = answer.seeds.identifierScores;
  input.graph = answer.graph;
  input.expand = query.expand;
  input.k = 3;
  input.scope = searchScope(*answer.registry, request);
  input.metadataLoader = [this](const std::string& documentId,
                                const std::string& partitionId) -> std::optional<PartitionData> {
    const auto records = searchRecords(documentId);
    if (!records) return std::nullopt;
    for (const auto& record : *records) {
      if (record.id == partitionId) return record;
    }
    return std::nullopt;
  };
  auto& result = answer.found;
  for (const auto& vector : query.vectors) {
    input.embedding = vector;
    auto found = table->search(input);
    for (auto& group : found.data) result.data.push_back(std::move(group));
    for (auto& adjustment : found.adjustments) result.adjustments.push_back(std::move(adjustment));
    if (found.trace) result.trace = std::move(found.trace);
  }
  return answer;
}

std::shared_ptr<const PartitionRecordCache::Records> Database::searchRecords(const std::string& documentId) const {
  if (auto held = partitionRecords_.find(documentId)) return held;
  const auto key = DocumentFiles::partitionDataKey(documentId);
  if (!key) return nullptr;
  const auto epoch = partitionRecords_.epoch(documentId);
  auto records = FilePersistence(*key, baseLogger_).restore<PartitionRecordCache::Records>();
  if (!records) return nullptr;
  auto kept = PartitionRecordCache::kept(std::move(*records));
  partitionRecords_.fill(documentId, kept, epoch);
  return kept;
}

SearchChatResult Database::search(const std::optional<std::string>& query, const DatabaseRequest& request,
                                  EmbeddingProviding* provider, bool expand) {
  waitUntilInitialized();
  const LattixLogger::Entry entry{.event = "Search", .service = Service::database, .request = Tag::of(request),
                                  .flow = LattixLogger::DatabaseFlow::chat()};
  if (!query) {
    logger_.info([] { return std::string("No query to search."); }, entry);
    return {};
  }
  const std::vector<std::string> texts{*query};
  const auto embeddings = provider ? provider->run(texts, *baseLogger_, EmbeddingRole::query).result
                                   : StandaloneGeneration::runAPIEmbedding(texts, logger_);

  SearchQuery search;
  search.text = *query;
  search.terms = request.entities ? *request.entities : request.tags.value_or(std::vector<std::string>{});
  search.expand = expand;
  for (const auto& embedding : embeddings) {
    const auto* floats = embedding.embedding.asFloats();
    search.vectors.push_back(floats ? *floats : std::vector<float>{});
  }
  auto answer = this->search(search, request);
  auto chat = SearchChatResult::from(answer.found);
  chat.registry = std::move(answer.registry);
  chat.graph = std::move(answer.graph);
  logger_.info([&] { return "Retrieved " + std::to_string(chat.partitions.size()) + " partition(s) for query"; }, entry);
  return chat;
}

GraphQueryResult Database::graphQuery(const GraphQuery& query, const DatabaseRequest& request) {
  waitUntilInitialized();
  GraphQueryResult result;
  const auto graph = tableMutator_->graphSnapshot();
  if (!graph || graph->entities().empty()) return result;
  const bool searching = (query.entity && !query.entity->empty()) || (query.embedding && !query.embedding->empty());

  const auto registry = registryMutator_->snapshot();
  std::optional<std::set<std::string>> visible;
  if (registry) visible = registry->documents(request.lane, LattixSharedLanes::current());

  // The documents the answer may show: the owner's and the available ones,
  // within what the lane can see.
  std::set<std::string> allowed;
  if (registry) {
    if (auto held = registry->ownersDocuments->find({request.ownerId}); held != registry->ownersDocuments->end()) {
      allowed.insert(held->second.begin(), held->second.end());
    }
    allowed.insert(registry->availableDocumentIds->begin(), registry->availableDocumentIds->end());
    if (visible) std::erase_if(allowed, [&](const std::string& id) { return !visible->contains(id); });
  }
  auto reachable = [&](const IdSet& documentIds) {
    return !visible || std::any_of(documentIds.begin(), documentIds.end(), [&](const auto& id) { return visible->contains(id); });
  };

  IdSet entityIds;
  IdSet relationshipIds;
  std::map<std::string, float> scores;
  if (!searching) {
    std::vector<const Entity*> candidates;
    for (const auto& [id, entity] : graph->entities()) {
      if (!reachable(entity.documentIds)) continue;
      if (query.kinds && !query.kinds->empty() && !query.kinds->contains(entity.kind)) continue;
      candidates.push_back(&entity);
    }
    std::sort(candidates.begin(), candidates.end(), [](const Entity* a, const Entity* b) {
      if (a->mentionCount != b->mentionCount) return a->mentionCount > b->mentionCount;
      return a->name > b->name;
    });
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(query.limit, 1));
    for (std::size_t i = 0; i < candidates.size() && i < keep; ++i) entityIds.insert(candidates[i]->id);
    for (const auto& [id, relationship] : graph->relationships()) {
      if (entityIds.contains(relationship.subjectId) && entityIds.contains(relationship.objectId)) {
        relationshipIds.insert(id);
      }
    }
  } else {
    IdSet matched;
    for (const auto& match : graph->matchEntities(query.entity, query.kinds, query.limit)) {
      matched.insert(match.entity.id);
      auto [entry, fresh] = scores.try_emplace(match.entity.id, match.score);
      if (!fresh) entry->second = std::max(entry->second, match.score);
    }
    IdSet matchedRelationships;
    if (query.embedding) {
      for (const auto& match : graph->matchRelationships(*query.embedding, matched, query.limit)) {
        matchedRelationships.insert(match.relationship.id);
      }
    }
    auto start = matched;
    const auto endpoints = graph->endpointIds(matchedRelationships);
    start.insert(endpoints.begin(), endpoints.end());
    auto neighborhood = graph->neighborhood(start, std::clamp<std::int64_t>(query.hops, 0, 3));
    entityIds = std::move(neighborhood.entities);
    relationshipIds = std::move(neighborhood.relationships);
    relationshipIds.insert(matchedRelationships.begin(), matchedRelationships.end());
  }

  // Entities and relationships reached only through documents the lane may
  // not see are left out.
  for (const auto& id : entityIds) {
    const auto entity = graph->entities().find(id);
    if (entity == graph->entities().end() || !reachable(entity->second.documentIds)) continue;
    const auto score = scores.contains(id) ? scores.at(id) : 0.0f;
    result.entities.push_back({entity->second.id, entity->second.name, entity->second.kind, score,
                               entity->second.mentionCount, sortedIntersection(entity->second.documentIds, allowed)});
  }
  std::stable_sort(result.entities.begin(), result.entities.end(),
                   [](const auto& a, const auto& b) { return a.score > b.score; });
  for (const auto& id : relationshipIds) {
    const auto relationship = graph->relationships().find(id);
    if (relationship == graph->relationships().end() || !reachable(relationship->second.documentIds)) continue;
    const auto& found = relationship->second;
    result.relationships.push_back({found.id, found.subjectId, found.predicate, found.objectId, found.weight,
                                    sortedIntersection(found.documentIds, allowed)});
  }

  if (query.includeDocuments) {
    IdSet listed;
    for (const auto& entity : result.entities) listed.insert(entity.id);
    for (const auto& id : sortedIntersection(graph->documentsLinkedToEntities(listed), allowed)) {
      GraphResponseDocument row{id, std::nullopt, std::nullopt};
      if (auto found = document(id)) {
        row.name = found->name;
        row.ownerId = found->ownerId;
      }
      result.documents.push_back(std::move(row));
    }
  }

  if (visible) {
    const auto row = stats(request.lane);
    result.stats = {row.entities, row.relationships};
  } else {
    result.stats = {static_cast<std::int64_t>(graph->entities().size()),
                    static_cast<std::int64_t>(graph->relationships().size())};
  }
  return result;
}

std::set<kyr::LaneID> Database::foreignLanesOfEntity(const std::string& entityId, const kyr::LaneID& outside) const {
  if (outside.isUnscoped()) return {};
  const auto registry = registryMutator_->snapshot();
  const auto graph = tableMutator_->graphSnapshot();
  if (!registry || !graph) return {};
  const auto entity = graph->entities().find(entityId);
  if (entity == graph->entities().end()) return {};
  return registry->foreignLanes({entity->second.documentIds.begin(), entity->second.documentIds.end()}, outside);
}

std::set<kyr::LaneID> Database::foreignLanesOfRelationship(const std::string& relationshipId,
                                                           const kyr::LaneID& outside) const {
  if (outside.isUnscoped()) return {};
  const auto registry = registryMutator_->snapshot();
  const auto graph = tableMutator_->graphSnapshot();
  if (!registry || !graph) return {};
  const auto relationship = graph->relationships().find(relationshipId);
  if (relationship == graph->relationships().end()) return {};
  return registry->foreignLanes({relationship->second.documentIds.begin(), relationship->second.documentIds.end()},
                                outside);
}

}  // namespace lattix
