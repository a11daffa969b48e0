#include "Lattix/http/routes/CallerLane.h"

#include "Lattix/http/context/StackCaller.h"
#include "http/server/HttpError.h"

namespace lattix {

kyr::LaneID readLane(const kyr::StackMode& stack, const LaneResolver& resolver, const http::server::Context& context) {
  if (!stack.isLocal()) return kyr::LaneID::unscoped();
  const auto caller = StackCaller::of(context).callerIdentity;
  if (caller && caller->app()) return resolver.lane(*caller->app());
  return kyr::LaneID::unscoped();
}

kyr::LaneID writeLane(const kyr::StackMode& stack, const LaneResolver& resolver, const http::server::Context& context) {
  if (!stack.isLocal()) return kyr::LaneID::unscoped();
  const auto caller = StackCaller::of(context).callerIdentity;
  if (!caller) throw http::server::HttpError(401, "Missing or wrong X-Morvane-Secret");
  if (caller->isStack()) {
    throw http::server::HttpError(403, "the stack identity has no lane of its own: file as an app");
  }
  const auto lane = resolver.lane(*caller->app());
  if (lane == publicAccessLane()) {
    throw http::server::HttpError(403, "the stack identity has no lane of its own: file as an app");
  }
  return lane;
}

}  // namespace lattix
