#include "Lattix/grpc/OwnLane.h"

#include "Tunk/wire/RpcError.h"

namespace lattix {

kyr::LaneID ownLane(const LaneResolver& resolver, const LaneCaller& caller) {
  const LaneScope scope = resolver.scope(caller);
  if (scope.isStack() || *scope.lane() == publicAccessLane()) {
    throw tunk::wire::RpcError(grpc::StatusCode::FAILED_PRECONDITION,
                               "the stack identity has no lane of its own: file as an app");
  }
  return *scope.lane();
}

kyr::LaneID readLane(const LaneScope& scope) { return scope.lane().value_or(kyr::LaneID::unscoped()); }

}  // namespace lattix
