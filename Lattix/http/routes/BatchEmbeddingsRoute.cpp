#include "Lattix/http/routes/BatchEmbeddingsRoute.h"

#include "Lattix/http/records/EmbeddingResponses.h"
#include "Lattix/http/records/JsonAnswer.h"
#include "Lattix/http/routes/BacklogRefusal.h"
#include "Lattix/http/routes/BatchIntake.h"
#include "Lattix/http/routes/CallerLane.h"
#include "Lattix/providers/enrichment/GraphEnrichment.h"
#include "Lattix/files/Uuid.h"
#include "Lattix/policy/ExtractionPolicyStore.h"
#include "Lattix/policy/ExtractionRoute.h"
#include "Lattix/text/TagGenerator.h"
#include "http/server/BackgroundTasks.h"
#include "http/server/HttpError.h"

#include <spdlog/logger.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;

// The graph facts a new document is filed with, and whether extraction
// still has to run on it.
std::pair<GraphPayload, bool> graphFacts(const PreparedInput& input, MediaType mediaType, std::int64_t maxEntities) {
  GraphPayload graph{{}, input.providedRelations};
  if (!input.providedEntities.empty()) {
    graph.entities = input.providedEntities;
    return {std::move(graph), false};
  }
  switch (mediaType) {
    case MediaType::image:
      return {std::move(graph), false};
    case MediaType::code:
      graph.entities = CodeIdentifierExtractor::entities(input.texts, maxEntities);
      return {std::move(graph), false};
    case MediaType::text:
      break;
  }
  for (auto& tag : TagGenerator::generate(input.texts)) graph.entities.push_back({std::move(tag), "concept"});
  return {std::move(graph), true};
}

struct BatchRoute {
  std::shared_ptr<Database> database;
  std::shared_ptr<EmbeddingProviding> provider;
  std::shared_ptr<GraphExtracting> extractor;
  std::shared_ptr<const LaneResolver> resolver;
  kyr::StackMode stack;

  http::server::Response operator()(const http::server::Request& request, http::server::Context& context) const {
    const kyr::LaneID lane = writeLane(stack, *resolver, context);
    if (auto refusal = database->vectorRefusal()) throw http::server::HttpError(409, *refusal);
    const auto body = decodeBody<EmbeddingBatchRequest>(request);

    DatabaseRequest working = body.lattix.withRequestID(Uuid::random().text()).scoped(lane);
    if (working.ownerId.empty()) working = working.replacingOwner(database->nodeId().text() + "-lattix");
    // What the store could not file or keep is refused before anything is
    // linked, embedded or acknowledged.
    if (const auto fault = requestFault(working)) throw http::server::HttpError(400, *fault);
    const auto limits = FilingLimits::configured();
    for (std::size_t index = 0; index < body.inputs.size(); ++index) {
      if (const auto fault = inputFault(body, index, limits)) throw http::server::HttpError(400, *fault);
    }
    const std::string batchId = "emb-" + Uuid::random().text();
    const std::int64_t maxEntities = ExtractionPolicyStore::current().maxEntities;

    const LattixLogger& logger = database->logger();
    auto progress = [&logger](const std::string& line) {
      logger.info([&] { return line; }, {.event = "Batch Embedding", .service = Service::embedding});
    };
    progress("Received batch embedding request (ID: " + batchId + ") for model: " + body.model.value_or("Default") +
             " | group: " + (working.group ? working.group->id : "") + " | ip: unknown");

    BatchIntake intake = prepareInputs(body, working, *database, *provider, batchId, progress);
    working = mergingGroupTags(working, intake);

    std::size_t refused = 0;
    if (!intake.linkOnly.empty()) {
      std::vector<std::string> ids;
      for (const auto& input : intake.linkOnly) ids.push_back(input.documentId);
      refused = database->linkOwnerBatch(ids, working).size();
    }

    const std::size_t accounted =
        static_cast<std::size_t>(intake.skipped) + intake.prepared.size() + intake.linkOnly.size() - refused;
    EmbeddingBatchResponse answer{"list", "mistral-embed", {0, 0}, accounted == body.inputs.size(),
                                  User{database->groups(working.ownerId, kyr::LaneID::unscoped(), false)}};
    if (intake.prepared.empty()) return jsonAnswer(answer);

    EmbeddingUsage usage;
    try {
      usage = embedAndFile(body, std::move(intake.prepared), working, maxEntities, batchId, context);
    } catch (const WriteBacklogFullError& full) {
      return backlogRefusal(full);
    }
    if (answer.success) answer.usage = {usage.promptTokens, usage.promptTokens};
    return jsonAnswer(answer);
  }

  EmbeddingUsage embedAndFile(const EmbeddingBatchRequest& body, std::vector<PreparedInput> prepared,
                              const DatabaseRequest& working, std::int64_t maxEntities, const std::string& batchId,
                              http::server::Context& context) const {
    const MediaType mediaType = body.mediaType.value_or(MediaType::text);
    std::vector<std::string> texts;
    std::vector<std::pair<GraphPayload, bool>> facts;
    // The texts move into the one embedding call and back into their
    // documents afterwards: a long text is never held twice.
    std::vector<std::size_t> counts;
    for (auto& input : prepared) {
      facts.push_back(graphFacts(input, mediaType, maxEntities));
      counts.push_back(input.texts.size());
      std::move(input.texts.begin(), input.texts.end(), std::back_inserter(texts));
    }
    const LattixLogger& logger = database->logger();
    logger.debug(
        [&] {
          return "Processing " + std::to_string(prepared.size()) + " document(s), " + std::to_string(texts.size()) +
                 " string(s) for embedding (ID: " + batchId + "). Batch size: " +
                 std::to_string(body.batchSize.value_or(static_cast<std::int64_t>(texts.size()))) +
                 ", Format: " + body.encodingFormat.value_or("float");
        },
        {.service = Service::embedding});

    auto embedded = provider->run(texts, context.logger(), EmbeddingRole::document);
    if (embedded.result.size() < texts.size()) {
      throw std::runtime_error("the embedding provider returned " + std::to_string(embedded.result.size()) +
                               " vectors for " + std::to_string(texts.size()) + " texts");
    }
    std::stable_sort(embedded.result.begin(), embedded.result.end(),
                     [](const EmbeddingData& a, const EmbeddingData& b) { return a.index < b.index; });

    std::vector<BatchPutItem> items;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
      auto& input = prepared[i];
      const auto first = texts.begin() + static_cast<std::ptrdiff_t>(offset);
      input.texts.assign(std::make_move_iterator(first),
                         std::make_move_iterator(first + static_cast<std::ptrdiff_t>(counts[i])));
      BatchPutItem item;
      item.id = input.documentId;
      for (std::size_t k = 0; k < input.texts.size(); ++k) {
        EmbeddingData data = embedded.result[offset + k];
        data.object = "embedding";
        data.index = static_cast<std::int64_t>(k);
        item.data.push_back(std::move(data));
      }
      offset += input.texts.size();
      item.texts = std::move(input.texts);
      item.graph = std::move(facts[i].first);
      item.needsExtraction = facts[i].second;
      item.mediaType = mediaType;
      item.update = body.update;
      item.name = std::move(input.name);
      item.metadata = std::move(input.metadata);
      for (const auto& data : item.data) {
        const auto vector = data.embedding.values();
        if (!vector) continue;
        if (const auto fault = vectorFault(*vector, "its vector for text " + std::to_string(data.index))) {
          throw http::server::HttpError(502, "the embedding provider answered with a vector that cannot be filed: "
                                             "input " + std::to_string(input.index) + ": " + *fault);
        }
      }
      items.push_back(std::move(item));
    }
    for (const auto& item : items) {
      logger.info(
          [&] {
            return "Enqueuing for index (docId: " + item.id + ", partitions: " + std::to_string(item.data.size()) + ")";
          },
          {.event = "Batch Embedding", .service = Service::embedding, .flow = LattixLogger::DatabaseFlow::embed(item.id)});
    }

    // In the store's journal before the answer; enriched and filed off the
    // answer's path, but tracked: the server drains these tasks before the
    // store is flushed at shutdown.
    auto filing = std::make_shared<Database::Filing>(database->admit(items, working));
    context.tasks().spawn([database = database, provider = provider, extractor = extractor, items = std::move(items),
                           filing]() mutable {
      const auto graph = database->graph();
      auto enriched = GraphEnrichment::run(std::move(items), extractor.get(), *provider, graph ? &*graph : nullptr,
                                           *database->logger().base());
      database->enqueue(std::move(*filing), std::move(enriched));
    });
    return embedded.usage;
  }
};

}  // namespace

void registerBatchEmbeddingsRoute(http::server::Router& router, std::shared_ptr<Database> database,
                                  std::shared_ptr<EmbeddingProviding> embeddingModelProvider,
                                  std::shared_ptr<GraphExtracting> graphExtractor,
                                  std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack) {
  router.post("/v1/batch/embeddings", BatchRoute{std::move(database), std::move(embeddingModelProvider),
                                                 std::move(graphExtractor), std::move(resolver), std::move(stack)});
}

}  // namespace lattix
