// Answers the requests that the chat service sends to this node over a
// session stream (the mothership's, and a Vazev destination's when one is
// configured): each request runs the same operation that a direct gRPC call
// of it runs, with the lane the request names as its caller, and the
// response goes back in a reply that carries the request's correlation id.
//
// A failed operation gets no reply (the requester's wait ends by its own
// time-out) and a warning naming the request's short id; a failed filing is
// answered at once with a failed index response, which is also how a full
// embedding queue signals backpressure. Pings, pongs and responses are not
// answered.
//
// Holds nothing mutable: any number of handle() calls may run at once, one
// per request. The operations and the logger must outlive the dispatcher.
#pragma once

#include "Lattix/grpc/ServiceOperations.h"
#include "Tunk/registration/SessionRequestHandling.h"

#include <memory>

namespace spdlog {
class logger;
}

namespace lattix {

class MothershipRequestDispatcher final : public tunk::registration::SessionRequestHandling {
 public:
  MothershipRequestDispatcher(LattixServiceSet services, std::shared_ptr<spdlog::logger> logger)
      : services_(services), logger_(std::move(logger)) {}

  // The reply to `request`, or nothing. Never throws.
  std::optional<v1::LattixSessionMessage> handle(const v1::LattixSessionMessage& request) override;

 private:
  LattixServiceSet services_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace lattix
