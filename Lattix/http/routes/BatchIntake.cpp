#include "Lattix/http/routes/BatchIntake.h"

#include "Lattix/text/TagGenerator.h"
#include "Lattix/text/TextChunker.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

namespace lattix {
namespace {

constexpr std::size_t sanitizeMaxChars = 1500;

struct InputOutcome {
  std::size_t index = 0;
  std::optional<std::vector<std::string>> texts;
  std::optional<std::string> documentId;
  bool linkOnly = false;
};

std::vector<RelationIn> providedRelations(const EmbeddingBatchRequest& body, std::size_t index) {
  std::vector<RelationIn> relations;
  if (body.relationships && index < body.relationships->size()) {
    for (const auto& relation : (*body.relationships)[index]) {
      relations.push_back(RelationIn{relation.subject, relation.predicate, relation.object, std::nullopt, std::nullopt});
    }
  }
  return relations;
}

template <class Element>
std::optional<Element> elementAt(const std::optional<std::vector<std::optional<Element>>>& list, std::size_t index) {
  if (!list || index >= list->size()) return std::nullopt;
  return (*list)[index];
}

InputOutcome decide(std::size_t index, std::vector<std::string> texts, const DatabaseRequest& request,
                    Database& database, const std::string& batchId,
                    const std::function<void(const std::string&)>& log) {
  const std::string documentId = Database::computeHash(texts);
  const auto table = database.table();
  if (!table || !table->keys().contains(documentId)) return {index, std::move(texts), documentId, false};

  const auto registry = database.registry();
  bool ownerHolds = true;
  if (registry) {
    if (const auto inLane = registry->documentsInLane(request.lane); inLane && !inLane->contains(documentId)) {
      log("Document indexed, linking owner/group (ID: " + batchId + ")");
      return {index, std::move(texts), documentId, true};
    }
    const auto owners = registry->documentOwners->find(documentId);
    ownerHolds = owners != registry->documentOwners->end() &&
                 owners->second.contains(LattixRegistry::Owner{request.ownerId});
  }
  bool skipped = ownerHolds;
  if (request.group && registry) {
    const auto groups = registry->documentGroups->find(documentId);
    skipped = ownerHolds && groups != registry->documentGroups->end() && groups->second.contains(request.group->id);
  }
  if (skipped) {
    log("Document indexed, skipping (ID: " + batchId + ")");
    return {index, std::nullopt, documentId, false};
  }
  log("Document indexed, linking owner/group (ID: " + batchId + ")");
  return {index, std::move(texts), documentId, true};
}

InputOutcome prepareOne(const EmbeddingBatchRequest& body, std::size_t index, const DatabaseRequest& request,
                        Database& database, const std::string& batchId,
                        const std::function<void(const std::string&)>& log) {
  std::vector<std::string> texts;
  for (auto& text : body.inputs[index].texts()) {
    if (!text.empty()) texts.push_back(std::move(text));
  }
  if (body.sanitize.value_or(false)) {
    texts = TextChunker::chunk(texts, sanitizeMaxChars);
    log("Chunked into " + std::to_string(texts.size()) + " segment(s) (sanitize=true)");
  }
  const bool empty = texts.empty() || std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.empty(); });
  if (empty) {
    log("⚠️ Dropping input[" + std::to_string(index) + "] — all text values are empty (ID: " + batchId + ")");
    return {index, std::nullopt, std::nullopt, false};
  }
  return decide(index, std::move(texts), request, database, batchId, log);
}

}  // namespace

std::optional<std::string> inputFault(const EmbeddingBatchRequest& body, std::size_t index,
                                      const FilingLimits& limits) {
  auto fault = textsFault(body.inputs[index].textViews(), limits);
  if (const auto name = elementAt(body.names, index); !fault && name) fault = nulFault(*name, "its name");
  if (!fault) fault = graphFault({providedEntities(body, index), providedRelations(body, index)});
  if (!fault) return std::nullopt;
  return "input " + std::to_string(index) + ": " + *fault;
}

std::vector<EntityIn> providedEntities(const EmbeddingBatchRequest& body, std::size_t index) {
  std::vector<EntityIn> entities;
  if (body.entities && index < body.entities->size()) {
    for (const auto& entity : (*body.entities)[index]) entities.push_back({entity.name, entity.kind.value_or("concept")});
  } else if (body.tags && index < body.tags->size()) {
    for (const auto& tag : (*body.tags)[index]) entities.push_back({tag, "concept"});
  }
  return entities;
}

BatchIntake prepareInputs(const EmbeddingBatchRequest& body, const DatabaseRequest& request, Database& database,
                          EmbeddingProviding& provider, const std::string& batchId,
                          const std::function<void(const std::string&)>& log) {
  std::vector<InputOutcome> outcomes(body.inputs.size());
  std::atomic<std::size_t> next{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&] {
    for (std::size_t index = next++; index < body.inputs.size(); index = next++) {
      try {
        outcomes[index] = provider.withPreprocessSlot(
            [&] { return prepareOne(body, index, request, database, batchId, log); });
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  {
    const std::size_t workers =
        std::min<std::size_t>(body.inputs.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);

  BatchIntake intake;
  for (auto& outcome : outcomes) {
    if (outcome.linkOnly && outcome.documentId) {
      intake.linkOnly.push_back({*outcome.documentId, outcome.texts.value_or(std::vector<std::string>{}),
                                 providedEntities(body, outcome.index)});
    } else if (outcome.texts && outcome.documentId) {
      intake.prepared.push_back({outcome.index, std::move(*outcome.texts), *outcome.documentId,
                                 providedEntities(body, outcome.index), providedRelations(body, outcome.index),
                                 elementAt(body.names, outcome.index), elementAt(body.metadata, outcome.index)});
    } else if (outcome.documentId) {
      ++intake.skipped;
    }
  }
  return intake;
}

DatabaseRequest mergingGroupTags(const DatabaseRequest& request, const BatchIntake& intake) {
  if (!request.group) return request;
  std::set<std::string> tags;
  if (request.group->metadata) tags.insert(request.group->metadata->tags.begin(), request.group->metadata->tags.end());
  auto add = [&](const std::vector<EntityIn>& entities, const std::vector<std::string>& texts) {
    if (!entities.empty()) {
      for (const auto& entity : entities) tags.insert(entity.name);
    } else {
      for (auto& tag : TagGenerator::generate(texts)) tags.insert(std::move(tag));
    }
  };
  for (const auto& input : intake.prepared) add(input.providedEntities, input.texts);
  for (const auto& input : intake.linkOnly) add(input.providedEntities, input.texts);
  if (tags.empty()) return request;

  Group group = *request.group;
  Group::Metadata metadata;
  if (group.metadata) metadata.description = group.metadata->description;
  metadata.tags.assign(tags.begin(), tags.end());
  group.metadata = std::move(metadata);
  return request.replacingGroup(std::move(group));
}

}  // namespace lattix
