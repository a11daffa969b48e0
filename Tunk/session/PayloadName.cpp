#include "Tunk/session/PayloadName.h"

namespace tunk::session {

using Payload = lattix::v1::LattixSessionMessage;

std::string_view payloadName(Payload::PayloadCase payload) {
  switch (payload) {
    case Payload::kPing: return "ping";
    case Payload::kPong: return "pong";
    case Payload::kSearchRequest: return "searchRequest";
    case Payload::kSearchResponse: return "searchResponse";
    case Payload::kIndexRequest: return "indexRequest";
    case Payload::kIndexResponse: return "indexResponse";
    case Payload::kRemoveRequest: return "removeRequest";
    case Payload::kRemoveResponse: return "removeResponse";
    case Payload::kLibraryRequest: return "libraryRequest";
    case Payload::kLibraryResponse: return "libraryResponse";
    case Payload::kUpdateGroupRequest: return "updateGroupRequest";
    case Payload::kUpdateGroupResponse: return "updateGroupResponse";
    case Payload::kUpdateDocumentRequest: return "updateDocumentRequest";
    case Payload::kUpdateDocumentResponse: return "updateDocumentResponse";
    case Payload::kStatsRequest: return "statsRequest";
    case Payload::kStatsResponse: return "statsResponse";
    case Payload::kGraphRequest: return "graphRequest";
    case Payload::kGraphResponse: return "graphResponse";
    case Payload::kDocumentsRequest: return "documentsRequest";
    case Payload::kDocumentsResponse: return "documentsResponse";
    case Payload::PAYLOAD_NOT_SET: return "none";
  }
  return "none";
}

std::string_view correlationPrefix(std::string_view correlationId) { return correlationId.substr(0, 8); }

std::string messageTag(const Payload& message) {
  std::string tag(payloadName(message));
  tag += " [";
  tag += correlationPrefix(message.correlation_id());
  tag += "]";
  return tag;
}

}  // namespace tunk::session
