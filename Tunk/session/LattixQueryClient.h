// Quib's typed requests to a memory node over the node's session.
#pragma once

#include <memory>

#include "Tunk/registration/LattixNode.h"
#include "Tunk/session/LattixSessionManager.h"
#include "Tunk/wire/RemoveOrder.h"
#include "proto/lattix/v1/graph.pb.h"
#include "proto/lattix/v1/library.pb.h"
#include "proto/lattix/v1/query.pb.h"
#include "proto/lattix/v1/update.pb.h"

namespace tunk::session {

// One method per kind of request a node answers over its session. Each wraps
// the request in a session message, sends it through the session manager
// with the kind's time-out (index 120 s, library 90 s, every other kind
// 30 s) and returns the answer of the matching kind. Only the node's id is
// used of its record.
//
// Failures: LattixSessionError noSession (the node has no live session;
// nothing was sent), timeout, or unexpectedPayload (the answer carries no
// payload or another kind than expected); RequestCancelled when the node's
// session ends first. No retries, no log lines.
//
// Thread-safety: stateless; any number of requests, to one node or many,
// may be in flight at once from any threads. Each call blocks its caller.
class LattixQueryClient {
 public:
  using LattixNode = registration::LattixNode;

  explicit LattixQueryClient(std::shared_ptr<LattixSessionManager> sessionManager)
      : sessionManager_(std::move(sessionManager)) {}

  lattix::v1::LattixSearchResponse search(const lattix::v1::LattixSearchRequest& request, const LattixNode& lattix);
  lattix::v1::LattixIndexResponse index(const lattix::v1::LattixIndexRequest& request, const LattixNode& lattix);
  lattix::v1::LattixRemoveResponse remove(const wire::RemoveOrder& order, const LattixNode& lattix);
  lattix::v1::LattixLibraryResponse library(const lattix::v1::LattixLibraryRequest& request,
                                            const LattixNode& lattix);
  lattix::v1::LattixDocumentsResponse documents(const lattix::v1::LattixDocumentsRequest& request,
                                                const LattixNode& lattix);
  lattix::v1::LattixGraphQueryResponse graph(const lattix::v1::LattixGraphQueryRequest& request,
                                             const LattixNode& lattix);
  lattix::v1::LattixUpdateGroupResponse updateGroup(const lattix::v1::LattixUpdateGroupRequest& request,
                                                    const LattixNode& lattix);
  lattix::v1::LattixUpdateDocumentResponse updateDocument(const lattix::v1::LattixUpdateDocumentRequest& request,
                                                          const LattixNode& lattix);
  lattix::v1::LattixStatsResponse stats(const lattix::v1::LattixStatsRequest& request, const LattixNode& lattix);

 private:
  using Message = lattix::v1::LattixSessionMessage;

  // Sends `request` in the message slot `requestSlot`, waits up to
  // `timeoutSeconds`, and returns the answer's `answerSlot` when the answer
  // carries `expected`.
  template <class Request, class Response>
  Response exchange(const Request& request, const LattixNode& lattix, double timeoutSeconds,
                    Request* (Message::*requestSlot)(), Response* (Message::*answerSlot)(),
                    Message::PayloadCase expected);

  const std::shared_ptr<LattixSessionManager> sessionManager_;
};

}  // namespace tunk::session
