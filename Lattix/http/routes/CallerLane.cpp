#include "Lattix/http/routes/CallerLane.h"

#include "Lattix/http/routes/LattixRequestContext.h"
#include "http/server/HttpError.h"

namespace lattix {
namespace {

const kyr::StackIdentity& identified(const http::server::Context& context) {
  const auto* caller = context.find<LattixRequestContext>();
  if (!caller || !caller->callerIdentity) throw http::server::HttpError(401, "Missing or wrong X-Morvane-Secret");
  return *caller->callerIdentity;
}

[[noreturn]] void refuseStackWrite() {
  throw http::server::HttpError(403, "the stack identity has no lane of its own: file as an app");
}

}  // namespace

kyr::LaneID readLane(const kyr::StackMode& stack, const LaneResolver& resolver, const http::server::Context& context) {
  if (!stack.isLocal()) return kyr::LaneID::unscoped();
  const auto& caller = identified(context);
  return caller.app() ? resolver.lane(*caller.app()) : kyr::LaneID::unscoped();
}

kyr::LaneID writeLane(const kyr::StackMode& stack, const LaneResolver& resolver, const http::server::Context& context) {
  if (!stack.isLocal()) return kyr::LaneID::unscoped();
  const auto& caller = identified(context);
  if (caller.isStack()) refuseStackWrite();
  const auto lane = resolver.lane(*caller.app());
  if (lane == publicAccessLane()) refuseStackWrite();
  return lane;
}

}  // namespace lattix
