#include "Quib/api/SearchRecords.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

#include <algorithm>

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

std::int64_t SearchRequest::passageCount() const noexcept {
  if (!topK) return 3;
  return std::clamp<std::int64_t>(*topK, 1, 50);
}

void SearchRequest::encode(Encoder& out) const {
  out.object()
      .field("model", model)
      .field("query", query)
      .field("train", train)
      .field("quib", quib)
      .field("top_k", topK);
}

SearchRequest SearchRequest::decode(const Decoder& in) {
  auto object = in.object();
  SearchRequest request;
  request.model = object.optional<std::string>("model");
  request.query = object.required<std::string>("query");
  request.train = object.optional<bool>("train").value_or(false);
  request.quib = object.required<QuibRequest>("quib");
  request.topK = object.optional<std::int64_t>("top_k");
  return request;
}

void SummarizeRequest::encode(Encoder& out) const { out.object().field("content", content).field("quib", quib); }

SummarizeRequest SummarizeRequest::decode(const Decoder& in) {
  auto object = in.object();
  SummarizeRequest request;
  request.content = object.required<std::string>("content");
  request.quib = object.required<QuibRequest>("quib");
  return request;
}

std::int64_t InfiniteSearchRequest::groupLimit() const noexcept {
  return std::max<std::int64_t>(limit.value_or(20), 0);
}

void InfiniteSearchRequest::encode(Encoder& out) const {
  out.object().field("query", query).field("limit", limit).field("quib", quib);
}

InfiniteSearchRequest InfiniteSearchRequest::decode(const Decoder& in) {
  auto object = in.object();
  InfiniteSearchRequest request;
  request.query = object.required<std::string>("query");
  request.limit = object.optional<std::int64_t>("limit");
  request.quib = object.required<QuibRequest>("quib");
  return request;
}

SearchResponseGraph SearchResponseGraph::from(const GraphTrace& trace) {
  return {trace.matchedEntityIds, trace.expansionEdgeIds, trace.expandedDocuments};
}

void SearchResponseGraph::encode(Encoder& out) const {
  out.object()
      .field("matched_entity_ids", matchedEntityIds)
      .field("expansion_edge_ids", expansionEdgeIds)
      .field("expanded_documents", expandedDocuments);
}

SearchResponseGraph SearchResponseGraph::decode(const Decoder& in) {
  auto object = in.object();
  SearchResponseGraph graph;
  graph.matchedEntityIds = object.required<std::vector<std::string>>("matched_entity_ids");
  graph.expansionEdgeIds = object.required<std::vector<std::string>>("expansion_edge_ids");
  graph.expandedDocuments = object.required<std::int64_t>("expanded_documents");
  return graph;
}

SearchResponse SearchResponse::from(const SearchChatResult& result) {
  SearchResponse response;
  response.texts = result.context;
  response.references = result.references;
  if (result.trace) response.graph = SearchResponseGraph::from(*result.trace);
  return response;
}

void SearchResponse::encode(Encoder& out) const {
  out.object()
      .field("object", object)
      .field("texts", texts)
      .field("references", references)
      .field("contribution", contribution)
      .field("graph", graph);
}

SearchResponse SearchResponse::decode(const Decoder& in) {
  auto keyed = in.object();
  SearchResponse response;
  response.object = keyed.required<std::string>("object");
  response.texts = keyed.required<std::vector<std::string>>("texts");
  response.references = keyed.required<std::vector<DocumentReference>>("references");
  response.contribution = keyed.optional<Varo::Contribution>("contribution");
  response.graph = keyed.optional<SearchResponseGraph>("graph");
  return response;
}

void SummarizeResponse::encode(Encoder& out) const { out.object().field("result", result); }

SummarizeResponse SummarizeResponse::decode(const Decoder& in) {
  return SummarizeResponse{in.object().required<std::string>("result")};
}

InfiniteSearchResponse InfiniteSearchResponse::of(std::vector<Group> groups) {
  InfiniteSearchResponse response;
  response.total = static_cast<std::int64_t>(groups.size());
  response.groups = std::move(groups);
  return response;
}

void InfiniteSearchResponse::encode(Encoder& out) const {
  out.object().field("object", object).field("groups", groups).field("total", total);
}

InfiniteSearchResponse InfiniteSearchResponse::decode(const Decoder& in) {
  auto keyed = in.object();
  InfiniteSearchResponse response;
  response.object = keyed.required<std::string>("object");
  response.groups = keyed.required<std::vector<Group>>("groups");
  response.total = keyed.required<std::int64_t>("total");
  return response;
}

}  // namespace quib
