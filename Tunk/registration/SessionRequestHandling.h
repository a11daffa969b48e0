// The interface between a node's session stream and the node's request
// dispatcher.
#pragma once

#include <optional>

#include "proto/lattix/v1/session.pb.h"

namespace tunk::registration {

// Answers the mothership's requests. handle() gets one message from the
// session, may block for as long as the work takes, and returns the answer
// to send, or nothing when it cannot answer (the mothership's request then
// times out). The answer goes out exactly as returned, so it carries the
// request's correlation_id and the payload kind the request expects. Called
// from many threads at once, one per request being handled.
class SessionRequestHandling {
 public:
  virtual ~SessionRequestHandling() = default;
  virtual std::optional<lattix::v1::LattixSessionMessage> handle(const lattix::v1::LattixSessionMessage& request) = 0;
};

}  // namespace tunk::registration
