#include "Tunk/session/LattixQueryClient.h"

#include "Tunk/session/LattixSessionError.h"

namespace tunk::session {

using namespace lattix::v1;

namespace {
constexpr double kDefaultTimeout = 30.0;
constexpr double kLibraryTimeout = 90.0;
constexpr double kIndexTimeout = 120.0;
}  // namespace

template <class Request, class Response>
Response LattixQueryClient::exchange(const Request& request, const LattixNode& lattix, double timeoutSeconds,
                                     Request* (Message::*requestSlot)(), Response* (Message::*answerSlot)(),
                                     Message::PayloadCase expected) {
  Message message;
  *(message.*requestSlot)() = request;
  Message answer = sessionManager_->request(std::move(message), lattix.lattixId, timeoutSeconds);
  if (answer.payload_case() != expected) throw LattixSessionError::unexpectedPayload();
  return std::move(*(answer.*answerSlot)());
}

LattixSearchResponse LattixQueryClient::search(const LattixSearchRequest& request, const LattixNode& lattix) {
  return exchange(request, lattix, kDefaultTimeout, &Message::mutable_search_request, &Message::mutable_search_response,
                  Message::kSearchResponse);
}

LattixIndexResponse LattixQueryClient::index(const LattixIndexRequest& request, const LattixNode& lattix) {
  return exchange(request, lattix, kIndexTimeout, &Message::mutable_index_request, &Message::mutable_index_response,
                  Message::kIndexResponse);
}

LattixRemoveResponse LattixQueryClient::remove(const wire::RemoveOrder& order, const LattixNode& lattix) {
  return exchange(order.request(), lattix, kDefaultTimeout, &Message::mutable_remove_request,
                  &Message::mutable_remove_response, Message::kRemoveResponse);
}

LattixLibraryResponse LattixQueryClient::library(const LattixLibraryRequest& request, const LattixNode& lattix) {
  return exchange(request, lattix, kLibraryTimeout, &Message::mutable_library_request,
                  &Message::mutable_library_response, Message::kLibraryResponse);
}

LattixDocumentsResponse LattixQueryClient::documents(const LattixDocumentsRequest& request, const LattixNode& lattix) {
  return exchange(request, lattix, kDefaultTimeout, &Message::mutable_documents_request,
                  &Message::mutable_documents_response, Message::kDocumentsResponse);
}

LattixGraphQueryResponse LattixQueryClient::graph(const LattixGraphQueryRequest& request, const LattixNode& lattix) {
  return exchange(request, lattix, kDefaultTimeout, &Message::mutable_graph_request, &Message::mutable_graph_response,
                  Message::kGraphResponse);
}

LattixUpdateGroupResponse LattixQueryClient::updateGroup(const LattixUpdateGroupRequest& request,
                                                         const LattixNode& lattix) {
  return exchange(request, lattix, kDefaultTimeout, &Message::mutable_update_group_request,
                  &Message::mutable_update_group_response, Message::kUpdateGroupResponse);
}

LattixUpdateDocumentResponse LattixQueryClient::updateDocument(const LattixUpdateDocumentRequest& request,
                                                               const LattixNode& lattix) {
  return exchange(request, lattix, kDefaultTimeout, &Message::mutable_update_document_request,
                  &Message::mutable_update_document_response, Message::kUpdateDocumentResponse);
}

LattixStatsResponse LattixQueryClient::stats(const LattixStatsRequest& request, const LattixNode& lattix) {
  return exchange(request, lattix, kDefaultTimeout, &Message::mutable_stats_request, &Message::mutable_stats_response,
                  Message::kStatsResponse);
}

}  // namespace tunk::session
