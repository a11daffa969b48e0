#include "Tunk/wire/RemoveOrder.h"

#include <stdexcept>

#include "Tunk/wire/RpcError.h"

namespace tunk::wire {
namespace {

lattix::v1::LattixRemoveRequest makeRequest(std::string ownerID, std::vector<std::string> documentIDs,
                                            std::string lane) {
  lattix::v1::LattixRemoveRequest request;
  request.set_owner_id(std::move(ownerID));
  for (std::string& id : documentIDs) request.add_document_ids(std::move(id));
  request.set_lane(std::move(lane));
  return request;
}

}  // namespace

RemoveOrder RemoveOrder::documents(std::string ownerID, std::vector<std::string> documentIDs,
                                   std::string lane) {
  if (documentIDs.empty()) {
    throw std::invalid_argument("no documents to remove; use RemoveOrder::everyDocument to remove them all");
  }
  return RemoveOrder(makeRequest(std::move(ownerID), std::move(documentIDs), std::move(lane)));
}

RemoveOrder RemoveOrder::everyDocument(std::string ownerID, std::string lane) {
  if (ownerID.empty()) throw std::invalid_argument("removing every document needs an owner id");
  return RemoveOrder(makeRequest(std::move(ownerID), {}, std::move(lane)));
}

void checkRemoveRequest(const lattix::v1::LattixRemoveRequest& request) {
  if (request.document_ids().empty() && request.owner_id().empty()) {
    throw RpcError(grpc::StatusCode::INVALID_ARGUMENT, "removing every document needs an owner id");
  }
}

}  // namespace tunk::wire
