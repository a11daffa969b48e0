// Index: every check of a filing before anything is written, the embedding
// of the texts that came without vectors, and the hand-over of the accepted
// documents to tracked background work.
#include "Lattix/grpc/IndexVectorChecks.h"
#include "Lattix/grpc/LattixQueryServiceImpl.h"
#include "Lattix/grpc/OwnLane.h"
#include "Lattix/grpc/StoreRefusals.h"
#include "Lattix/grpc/WireCount.h"
#include "Lattix/providers/enrichment/GraphEnrichment.h"
#include "Lattix/providers/vendor/UpstreamError.h"
#include "Lattix/files/DocumentFiles.h"
#include "Lattix/store/put/FilingChecks.h"
#include "Lattix/policy/ExtractionPolicyStore.h"
#include "Lattix/policy/ExtractionRoute.h"
#include "Tunk/wire/RpcError.h"
#include "platform/url/Rfc3986.h"

#include <spdlog/logger.h>

namespace lattix {
namespace {

using tunk::wire::RpcError;

[[noreturn]] void refuse(grpc::StatusCode code, const std::string& message) { throw RpcError(code, message); }

// What every item of one filing is checked and embedded with.
struct ItemContext {
  EmbeddingProviding& embedder;
  spdlog::logger& logger;
  std::optional<std::size_t> expectedWidth;
  std::int64_t entityCap;
  FilingLimits limits;
};

// The item's graph facts: the caller's entities (an empty kind read as
// "concept"), else its tags as concepts, else what the media type's route
// finds in the texts; and the caller's relationships.
void fillGraph(BatchPutItem& prepared, const v1::LattixIndexItem& item, std::int64_t entityCap) {
  auto& entities = prepared.graph.entities;
  if (!item.entities().empty()) {
    for (const auto& entity : item.entities()) {
      entities.push_back({entity.name(), entity.kind().empty() ? "concept" : entity.kind()});
    }
  } else {
    for (const auto& tag : item.tags()) entities.push_back({tag, "concept"});
  }
  if (entities.empty()) {
    auto routed = routeEntities(extractionRoute(prepared.mediaType), prepared.texts, entityCap);
    entities = std::move(routed.entities);
    prepared.needsExtraction = routed.needsExtraction;
  }
  for (const auto& relation : item.relationships()) {
    prepared.graph.relationships.push_back(
        {relation.subject(), relation.predicate(), relation.object(), std::nullopt, std::nullopt});
  }
}

// The vector of every text: the caller's where given, the embedder's for
// the rest (one call for all of the item's missing texts).
std::vector<std::vector<float>> vectorsOf(const v1::LattixIndexItem& item, const std::vector<std::string>& texts,
                                          const ItemContext& context) {
  const std::string& id = item.document_id();
  checkPartitionCount(id, static_cast<std::size_t>(item.partitions_size()), texts.size());
  std::vector<std::vector<float>> vectors(texts.size());
  for (int j = 0; j < item.partitions_size(); ++j) {
    const auto& supplied = item.partitions(j).embedding();
    if (supplied.empty()) continue;
    checkSuppliedWidth(id, static_cast<std::size_t>(j), static_cast<std::size_t>(supplied.size()),
                       context.expectedWidth);
    if (auto fault = vectorFault({supplied.data(), static_cast<std::size_t>(supplied.size())},
                                 "partition " + std::to_string(j))) {
      refuse(grpc::StatusCode::INVALID_ARGUMENT, "document " + id + ": " + *fault);
    }
    vectors[static_cast<std::size_t>(j)].assign(supplied.begin(), supplied.end());
  }

  std::vector<std::size_t> missing;
  std::vector<std::string> missingTexts;
  for (std::size_t j = 0; j < texts.size(); ++j) {
    if (!vectors[j].empty()) continue;
    missing.push_back(j);
    missingTexts.push_back(texts[j]);
  }
  if (!missing.empty()) {
    EmbeddingResult embedded;
    try {
      embedded = context.embedder.run(missingTexts, context.logger, EmbeddingRole::document);
    } catch (const EmbedderNotReady& notReady) {
      refuse(grpc::StatusCode::UNAVAILABLE, notReady.what());
    } catch (const UpstreamError& failure) {
      refuse(grpc::StatusCode::UNAVAILABLE, "document " + id + ": " + failure.what());
    }
    for (const auto& data : embedded.result) {
      if (data.index < 0 || static_cast<std::size_t>(data.index) >= missing.size()) continue;
      const auto* floats = data.embedding.asFloats();
      if (floats) vectors[missing[static_cast<std::size_t>(data.index)]] = *floats;
    }
    // A text without a vector could never be found again: the filing would
    // report a document that search cannot reach.
    for (const std::size_t j : missing) {
      if (vectors[j].empty()) {
        refuse(grpc::StatusCode::UNAVAILABLE,
               "document " + id + ": the embedder gave no vector for text " + std::to_string(j));
      }
      if (auto fault = vectorFault(vectors[j], "the embedder's vector for text " + std::to_string(j))) {
        refuse(grpc::StatusCode::UNAVAILABLE, "document " + id + ": " + *fault);
      }
    }
  }
  checkWidthAgreement(id, vectors);
  return vectors;
}

// The batch item of the document at `position` of the request, which has
// texts; throws at its first failed check. Whatever the store could not
// file or keep is refused here, before the caller is told it was accepted.
BatchPutItem prepareItem(const v1::LattixIndexItem& item, int position, const ItemContext& context) {
  const std::string& id = item.document_id();
  if (const auto fault = DocumentFiles::documentIdFault(id)) {
    refuse(grpc::StatusCode::INVALID_ARGUMENT,
           "item " + std::to_string(position) + ": document id " + shownId(id) + " " + *fault);
  }
  BatchPutItem prepared;
  prepared.id = id;
  prepared.texts.assign(item.texts().begin(), item.texts().end());
  auto refuseDocument = [&](const std::optional<std::string>& fault) {
    if (fault) refuse(grpc::StatusCode::INVALID_ARGUMENT, "document " + id + ": " + *fault);
  };
  refuseDocument(textsFault(prepared.texts, context.limits));
  refuseDocument(nulFault(item.name(), "its name"));
  prepared.mediaType = mediaTypeFromRawValue(item.media_type()).value_or(MediaType::text);
  fillGraph(prepared, item, context.entityCap);
  refuseDocument(graphFault(prepared.graph));

  auto vectors = vectorsOf(item, prepared.texts, context);
  for (std::size_t j = 0; j < vectors.size(); ++j) {
    prepared.data.push_back(
        {"embedding", EmbeddingOutput::floats(std::move(vectors[j])), static_cast<std::int64_t>(j)});
  }
  if (!item.partitions().empty()) {
    prepared.partitions.emplace();
    for (const auto& partition : item.partitions()) {
      BatchPutItem::PartitionOverride given;
      if (!partition.url().empty() && platform::url::isURIReference(partition.url())) given.url = partition.url();
      given.keepEmbedding = !partition.embedding().empty();
      prepared.partitions->push_back(std::move(given));
    }
  }
  if (!item.name().empty()) prepared.name = item.name();
  if (!item.metadata().empty()) {
    const auto* bytes = reinterpret_cast<const std::byte*>(item.metadata().data());
    prepared.metadata.emplace(bytes, bytes + item.metadata().size());
  }
  return prepared;
}

}  // namespace

v1::LattixIndexResponse LattixQueryServiceImpl::index(const v1::LattixIndexRequest& request,
                                                      const LaneCaller& caller) {
  try {
    return indexChecked(request, caller);
  } catch (const std::exception& error) {
    database_.logger().base()->warn("LattixQueryServiceImpl: index of {} item(s) for owner \"{}\" failed: {}",
                                    request.items_size(), request.owner_id(), error.what());
    throw;
  }
}

v1::LattixIndexResponse LattixQueryServiceImpl::indexChecked(const v1::LattixIndexRequest& request,
                                                             const LaneCaller& caller) {
  const kyr::LaneID lane = ownLane(*resolver_, caller);
  const auto vectorSpace = embeddingProvider_->vectorSpace();
  if (vectorSpace && !database_.indexState()) {
    refuse(grpc::StatusCode::UNAVAILABLE,
           "the index is not ready for filing: its embedder has not been checked against the running one yet");
  }
  if (const auto refusal = database_.vectorRefusal()) refuse(grpc::StatusCode::FAILED_PRECONDITION, *refusal);

  const auto registry = database_.registry();
  if (registry && !lane.isUnscoped()) {
    for (const auto& item : request.items()) {
      const auto filed = registry->documentLanes->find(item.document_id());
      if (filed != registry->documentLanes->end() && !filed->second.isUnscoped() && filed->second != lane) {
        refuse(grpc::StatusCode::FAILED_PRECONDITION,
               "document " + item.document_id() + " belongs to " + resolver_->appName(filed->second) + "'s lane");
      }
    }
  }

  const std::string owner =
      request.owner_id().empty() ? database_.nodeId().text() + "-lattix" : request.owner_id();
  DatabaseRequest store = DatabaseRequest::forOwner(owner, lane);
  store.scope = request.scope() == "global" ? DatabaseRequestScope::global : DatabaseRequestScope::personal;
  if (!request.group_id().empty()) {
    Group group;
    group.id = request.group_id();
    group.label = request.group_label();
    group.ownerId = request.owner_id();
    store.group = std::move(group);
    if (registry) {
      const auto groupOwner = registry->groupOwners->find(request.group_id());
      if (groupOwner != registry->groupOwners->end() && groupOwner->second.id != owner) {
        refuse(grpc::StatusCode::FAILED_PRECONDITION,
               "group " + request.group_id() + " belongs to another owner; file under a group of your own");
      }
      if (!lane.isUnscoped() && !registry->admits(request.group_id(), lane)) {
        const auto groupLane = registry->groupLanes->find(request.group_id());
        const kyr::LaneID holder =
            groupLane == registry->groupLanes->end() ? kyr::LaneID::unscoped() : groupLane->second;
        refuse(grpc::StatusCode::FAILED_PRECONDITION,
               "group " + request.group_id() + " belongs to " + resolver_->appName(holder) + "'s lane");
      }
    }
  }

  if (const auto fault = requestFault(store)) refuse(grpc::StatusCode::INVALID_ARGUMENT, *fault);

  const ItemContext context{*embeddingProvider_, *database_.logger().base(), expectedVectorWidth(vectorSpace),
                            ExtractionPolicyStore::current().maxEntities, FilingLimits::configured()};
  std::vector<BatchPutItem> accepted;
  v1::LattixIndexResponse response;
  response.set_success(true);
  for (int position = 0; position < request.items_size(); ++position) {
    const auto& item = request.items(position);
    if (item.texts().empty()) continue;
    BatchPutItem prepared = prepareItem(item, position, context);
    prepared.sequence = database_.nextPutSequence();
    accepted.push_back(std::move(prepared));
    response.add_full_cids(item.document_id());
  }
  if (accepted.empty()) return response;
  response.set_indexed_count(wireCount(static_cast<std::int64_t>(accepted.size())));

  // The filing is in the store's journal before the caller is answered; the
  // tracker keeps it alive until it has reached the write queue, whatever
  // becomes of the call.
  auto filing = std::make_shared<Database::Filing>(withStoreRefusals([&] { return database_.admit(accepted, store); }));
  filings_.spawn([&database = database_, items = std::move(accepted), store = std::move(store), filing,
                  extractor = graphExtractor_, embedder = embeddingProvider_, codeRelations = codeRelations_,
                  relateCode = request.relate_code()]() mutable {
    const auto graph = database.graph();
    auto enriched = GraphEnrichment::run(std::move(items), extractor.get(), *embedder, graph ? &*graph : nullptr,
                                         *database.logger().base());
    if (!relateCode) {
      database.enqueue(std::move(*filing), std::move(enriched));
      return;
    }
    database.enqueue(std::move(*filing), enriched);
    codeRelations->enqueue(enriched, store);
  });
  return response;
}

}  // namespace lattix
