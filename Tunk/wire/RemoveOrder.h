// Removing documents from a memory node, with removing all of an owner's
// documents as a choice of its own.
#pragma once

#include <string>
#include <vector>

#include "proto/lattix/v1/query.pb.h"

namespace tunk::wire {

// A LattixRemoveRequest built from an explicit choice. On the wire an empty
// document list means "every document of the owner in the lane", so a
// request left at its defaults would wipe an owner; senders build their
// requests here instead. Immutable value.
class RemoveOrder {
 public:
  // Removes the listed documents of `ownerID`. Throws std::invalid_argument
  // when `documentIDs` is empty: that list would remove every document.
  static RemoveOrder documents(std::string ownerID, std::vector<std::string> documentIDs,
                               std::string lane = {});

  // Removes every document of `ownerID` in the lane. Throws
  // std::invalid_argument when `ownerID` is empty.
  static RemoveOrder everyDocument(std::string ownerID, std::string lane = {});

  const lattix::v1::LattixRemoveRequest& request() const { return request_; }
  bool removesEveryDocument() const { return request_.document_ids().empty(); }

 private:
  explicit RemoveOrder(lattix::v1::LattixRemoveRequest request) : request_(std::move(request)) {}

  lattix::v1::LattixRemoveRequest request_;
};

// Refuses a request that would remove every document without naming an
// owner: throws RpcError, INVALID_ARGUMENT "removing every document needs an
// owner id". Receivers apply it to requests from either road (direct call or
// session) before acting on them.
void checkRemoveRequest(const lattix::v1::LattixRemoveRequest& request);

}  // namespace tunk::wire
