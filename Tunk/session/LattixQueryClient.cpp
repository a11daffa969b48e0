#include "Tunk/session/LattixQueryClient.h"

#include "Tunk/session/LattixSessionError.h"

namespace tunk::session {

using namespace lattix::v1;

namespace {
constexpr double kDefaultTimeout = 30.0;
constexpr double kLibraryTimeout = 90.0;
constexpr double kIndexTimeout = 120.0;
}  // namespace

LattixSessionMessage LattixQueryClient::exchange(LattixSessionMessage message, const LattixNode& lattix,
                                                 double timeoutSeconds, LattixSessionMessage::PayloadCase expected) {
  LattixSessionMessage answer = sessionManager_->request(std::move(message), lattix.lattixId, timeoutSeconds);
  if (answer.payload_case() != expected) throw LattixSessionError::unexpectedPayload();
  return answer;
}

LattixSearchResponse LattixQueryClient::search(const LattixSearchRequest& request, const LattixNode& lattix) {
  LattixSessionMessage message;
  *message.mutable_search_request() = request;
  LattixSessionMessage answer =
      exchange(std::move(message), lattix, kDefaultTimeout, LattixSessionMessage::kSearchResponse);
  return std::move(*answer.mutable_search_response());
}

LattixIndexResponse LattixQueryClient::index(const LattixIndexRequest& request, const LattixNode& lattix) {
  LattixSessionMessage message;
  *message.mutable_index_request() = request;
  LattixSessionMessage answer = exchange(std::move(message), lattix, kIndexTimeout, LattixSessionMessage::kIndexResponse);
  return std::move(*answer.mutable_index_response());
}

LattixRemoveResponse LattixQueryClient::remove(const wire::RemoveOrder& order, const LattixNode& lattix) {
  LattixSessionMessage message;
  *message.mutable_remove_request() = order.request();
  LattixSessionMessage answer =
      exchange(std::move(message), lattix, kDefaultTimeout, LattixSessionMessage::kRemoveResponse);
  return std::move(*answer.mutable_remove_response());
}

LattixLibraryResponse LattixQueryClient::library(const LattixLibraryRequest& request, const LattixNode& lattix) {
  LattixSessionMessage message;
  *message.mutable_library_request() = request;
  LattixSessionMessage answer =
      exchange(std::move(message), lattix, kLibraryTimeout, LattixSessionMessage::kLibraryResponse);
  return std::move(*answer.mutable_library_response());
}

LattixDocumentsResponse LattixQueryClient::documents(const LattixDocumentsRequest& request,
                                                     const LattixNode& lattix) {
  LattixSessionMessage message;
  *message.mutable_documents_request() = request;
  LattixSessionMessage answer =
      exchange(std::move(message), lattix, kDefaultTimeout, LattixSessionMessage::kDocumentsResponse);
  return std::move(*answer.mutable_documents_response());
}

LattixGraphQueryResponse LattixQueryClient::graph(const LattixGraphQueryRequest& request, const LattixNode& lattix) {
  LattixSessionMessage message;
  *message.mutable_graph_request() = request;
  LattixSessionMessage answer =
      exchange(std::move(message), lattix, kDefaultTimeout, LattixSessionMessage::kGraphResponse);
  return std::move(*answer.mutable_graph_response());
}

LattixUpdateGroupResponse LattixQueryClient::updateGroup(const LattixUpdateGroupRequest& request,
                                                         const LattixNode& lattix) {
  LattixSessionMessage message;
  *message.mutable_update_group_request() = request;
  LattixSessionMessage answer =
      exchange(std::move(message), lattix, kDefaultTimeout, LattixSessionMessage::kUpdateGroupResponse);
  return std::move(*answer.mutable_update_group_response());
}

LattixUpdateDocumentResponse LattixQueryClient::updateDocument(const LattixUpdateDocumentRequest& request,
                                                               const LattixNode& lattix) {
  LattixSessionMessage message;
  *message.mutable_update_document_request() = request;
  LattixSessionMessage answer =
      exchange(std::move(message), lattix, kDefaultTimeout, LattixSessionMessage::kUpdateDocumentResponse);
  return std::move(*answer.mutable_update_document_response());
}

LattixStatsResponse LattixQueryClient::stats(const LattixStatsRequest& request, const LattixNode& lattix) {
  LattixSessionMessage message;
  *message.mutable_stats_request() = request;
  LattixSessionMessage answer =
      exchange(std::move(message), lattix, kDefaultTimeout, LattixSessionMessage::kStatsResponse);
  return std::move(*answer.mutable_stats_response());
}

}  // namespace tunk::session
