#include "Lattix/http/routes/GraphRoute.h"

#include "Lattix/http/records/JsonAnswer.h"
#include "Lattix/http/records/RequestRecords.h"
#include "Lattix/http/routes/CallerLane.h"
#include "Lattix/files/Uuid.h"

#include <algorithm>
#include <cctype>

namespace lattix {
namespace {

std::string normalisedKind(std::string_view kind) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = kind.find_first_not_of(blanks);
  if (first == std::string_view::npos) return "concept";
  std::string text(kind.substr(first, kind.find_last_not_of(blanks) - first + 1));
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

void registerGraphRoute(http::server::Router& router, std::shared_ptr<Database> database,
                        std::shared_ptr<EmbeddingProviding> embeddingModelProvider,
                        std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack) {
  router.post("/v1/graph", [database = std::move(database), provider = std::move(embeddingModelProvider),
                            resolver = std::move(resolver), stack = std::move(stack)](
                               const http::server::Request& request, http::server::Context& context) {
    const auto body = decodeBody<GraphRequest>(request);
    const auto lane = readLane(stack, *resolver, context);
    const auto scoped = body.lattix.withRequestID(Uuid::random().text()).scoped(lane);

    GraphQuery query;
    query.entity = body.entity;
    if (body.query && !body.query->empty()) {
      const auto embedded = provider->run({*body.query}, *database->logger().base(), EmbeddingRole::query);
      if (!embedded.result.empty()) {
        if (const auto* floats = embedded.result.front().embedding.asFloats()) query.embedding = *floats;
      }
    }
    if (body.kinds) {
      query.kinds.emplace();
      for (const auto& kind : *body.kinds) query.kinds->insert(normalisedKind(kind));
    }
    query.hops = body.hops.value_or(1);
    query.limit = body.limit.value_or(20);
    query.includeDocuments = body.includeDocuments.value_or(true);

    auto result = database->graphQuery(query, scoped);
    return jsonAnswer(GraphResponse{"graph", std::move(result.entities), std::move(result.relationships),
                                    std::move(result.documents), result.stats});
  });
}

}  // namespace lattix
