#include "Lattix/lanes/LaneResolver.h"

#include "Tunk/wire/RpcError.h"
#include "platform/unicode/CaseMapping.h"

namespace lattix {

using tunk::wire::RpcError;

kyr::LaneID LaneResolver::lane(const kyr::KyrApp& app) const {
  if (!stack_.isLocal()) return kyr::LaneID::unscoped();
  if (!lanes_) {
    throw RpcError(grpc::StatusCode::FAILED_PRECONDITION,
                   "this Lattix has no lanes; " + app.rawValue() + "'s request is refused rather than misfiled");
  }
  try {
    return lanes_->id(app);
  } catch (const std::exception& error) {
    throw RpcError(grpc::StatusCode::FAILED_PRECONDITION,
                   "no lane could be registered for " + app.rawValue() + ": " + error.what());
  }
}

LaneScope LaneResolver::scope(const LaneCaller& caller) const {
  if (const auto* lane = std::get_if<kyr::LaneID>(&caller.value())) return LaneScope::lane(*lane);
  if (!stack_.isLocal()) return LaneScope::lane(kyr::LaneID::unscoped());

  if (const auto* metadata = std::get_if<const tunk::security::ServerMetadata*>(&caller.value())) {
    const auto presented = tunk::security::StackSecretMetadata::presented(**metadata);
    const auto identity =
        stack_.keyring()->identity(presented ? std::optional<std::string_view>(*presented) : std::nullopt);
    if (!identity) throw RpcError(grpc::StatusCode::UNAUTHENTICATED, "no stack identity matches the secret presented");
    if (identity->isStack()) return LaneScope::stack();
    return LaneScope::lane(lane(*identity->app()));
  }

  const auto& named = std::get<std::string>(caller.value());
  if (named.empty()) {
    throw RpcError(grpc::StatusCode::FAILED_PRECONDITION, "a session request on a shared stack must name its lane");
  }
  const kyr::LaneID id(platform::unicode::lowercased(named));
  if (lanes_ && lanes_->app(id)) return LaneScope::lane(id);
  throw RpcError(grpc::StatusCode::FAILED_PRECONDITION, "lane " + named + " is not registered on this stack");
}

std::string LaneResolver::appName(const kyr::LaneID& lane) const {
  if (lanes_) {
    if (const auto app = lanes_->app(lane)) return lanes_->displayName(*app);
  }
  return lane.isUnscoped() ? std::string("no lane") : lane.rawValue();
}

}  // namespace lattix
