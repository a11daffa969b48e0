// Search: the query's vectors, its graph seeds, the store's partition search
// and the answer's messages.
#include "Kyr/home/Text.h"
#include "Lattix/grpc/LattixQueryServiceImpl.h"
#include "Lattix/grpc/OwnLane.h"
#include "Lattix/grpc/SearchMessages.h"

#include <spdlog/logger.h>

#include <algorithm>
#include <chrono>

namespace lattix {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The query-role vector of `text`: the float embedding of the output at
// index 0. Nothing when there is none or the provider fails; a failure is
// logged, since the search then runs without that vector.
std::vector<float> embedForQuery(EmbeddingProviding& provider, const std::string& text, spdlog::logger& logger,
                                 std::string_view purpose) {
  try {
    const auto embedded = provider.run({text}, logger, EmbeddingRole::query);
    const auto first = std::find_if(embedded.result.begin(), embedded.result.end(),
                                    [](const EmbeddingData& data) { return data.index == 0; });
    if (first != embedded.result.end()) {
      if (const auto* floats = first->embedding.asFloats()) return *floats;
    }
  } catch (const std::exception& error) {
    logger.warn("LattixQueryServiceImpl: searching without the {} vector, its embedding failed: {}", purpose,
                error.what());
  }
  return {};
}

// The caller's entity names, trimmed, without empty ones, sorted and joined
// with ", ".
std::string entityText(const google::protobuf::RepeatedPtrField<std::string>& entities) {
  std::vector<std::string> names;
  for (const auto& entity : entities) {
    const auto trimmed = kyr::text::trimmingWhitespaceAndNewlines(entity);
    if (!trimmed.empty()) names.emplace_back(trimmed);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

}  // namespace

v1::LattixSearchResponse LattixQueryServiceImpl::search(const v1::LattixSearchRequest& request,
                                                        const LaneCaller& caller) {
  const kyr::LaneID lane = readLane(resolver_->scope(caller));
  // An index built by another embedder cannot be compared with this one's
  // vectors: nothing it holds is an answer.
  if (database_.vectorRefusal()) return {};

  const auto started = Clock::now();
  const DatabaseRequest store = searchStoreRequest(request, lane);
  spdlog::logger& logger = *database_.logger().base();
  const bool code = store.mediaType == MediaType::code;

  std::vector<float> queryVector;
  std::int64_t embedMilliseconds = 0;
  int cacheHits = 0;
  if (!request.query_embedding().empty()) {
    queryVector.assign(request.query_embedding().begin(), request.query_embedding().end());
  } else if (!request.query_text().empty()) {
    if (auto cached = queryEmbeddingCache().get(request.query_text())) {
      queryVector = std::move(*cached);
      cacheHits = 1;
    } else {
      const auto embedding = Clock::now();
      queryVector = embedForQuery(*embeddingProvider_, request.query_text(), logger, "query");
      queryEmbeddingCache().cache(request.query_text(), queryVector);
      embedMilliseconds += millisecondsSince(embedding);
    }
  }

  std::vector<float> entityVector;
  if (const auto entities = entityText(request.entities()); !entities.empty() && !code) {
    const auto embedding = Clock::now();
    entityVector = embedForQuery(*embeddingProvider_, "Relationship predicates: " + entities, logger, "entity");
    embedMilliseconds += millisecondsSince(embedding);
  }

  SearchQuery query{.text = request.query_text(),
                    .terms = {request.entities().begin(), request.entities().end()},
                    .vectors = {std::move(queryVector)},
                    .termVector = std::move(entityVector),
                    .expand = true};
  const SearchAnswer answer = database_.search(query, store);
  const SearchResult& found = answer.found;

  const std::string lattixId = database_.nodeId().text();
  v1::LattixSearchResponse response;
  for (const auto& [score, partition] : found.partitionWithScores()) {
    std::optional<DocumentHeader> header;
    if (request.include_metadata()) {
      header = database_.documentHeader(partition.documentId, partition.ownerId, answer.registry);
    }
    *response.add_results() = partitionResult(lattixId, score, partition, header);
  }
  if (found.trace) *response.mutable_trace() = traceMessage(*found.trace);

  const std::int64_t rpcMilliseconds = millisecondsSince(started);
  if (logger.should_log(spdlog::level::info)) {
    std::string line = "[timing] search rpc=" + std::to_string(rpcMilliseconds) +
                       "ms embed=" + std::to_string(embedMilliseconds) +
                       "ms cache_hits=" + std::to_string(cacheHits) +
                       " other=" + std::to_string(rpcMilliseconds - embedMilliseconds) +
                       "ms results=" + std::to_string(response.results_size());
    if (code) {
      line += " instrument=code matched=" + std::to_string(answer.seeds.entityIds.size()) +
              " boosted=" + std::to_string(found.trace ? found.trace->boostedDocumentCount : 0);
    }
    logger.info(line);
  }
  return response;
}

}  // namespace lattix
