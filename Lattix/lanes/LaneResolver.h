// Which lane a caller of the memory service works in.
//
// On a shared stack every app files into and searches within a lane of its
// own; on an open stack there are no lanes and every request is unscoped.
// The resolver turns a caller identity, a presented stack secret or a lane
// named by a relayed session request into a lane id, and refuses what it
// cannot place rather than filing it in the wrong lane. Refusals are
// tunk::wire::RpcError with a fixed message.
//
// An immutable value built once by the server and shared by all request
// handlers; the lane registry it holds synchronises its own reloads.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/records/KyrLaneRegistry.h"
#include "Kyr/records/LaneID.h"
#include "Kyr/trust/StackMode.h"
#include "Tunk/security/StackSecretMetadata.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace lattix {

// The lane of requests that ask for public access on a shared stack.
inline kyr::LaneID publicAccessLane() { return kyr::LaneID("public"); }

// Who is asking, as the gRPC layer sees it.
class LaneCaller {
 public:
  // A call that arrived directly; `metadata` must outlive the resolution.
  static LaneCaller metadata(const tunk::security::ServerMetadata& metadata) { return LaneCaller(&metadata); }
  // A request relayed by the central host over the session stream, naming
  // its lane.
  static LaneCaller relayed(std::string lane) { return LaneCaller(std::move(lane)); }
  // A caller whose lane is already known.
  static LaneCaller lane(kyr::LaneID lane) { return LaneCaller(std::move(lane)); }

  const auto& value() const noexcept { return value_; }

 private:
  using Value = std::variant<const tunk::security::ServerMetadata*, std::string, kyr::LaneID>;
  explicit LaneCaller(Value value) : value_(std::move(value)) {}
  Value value_;
};

// The result of scope(): a lane, or the stack itself.
class LaneScope {
 public:
  static LaneScope stack() { return LaneScope(std::nullopt); }
  static LaneScope lane(kyr::LaneID lane) { return LaneScope(std::move(lane)); }

  bool isStack() const noexcept { return !lane_; }
  // The lane; nothing for the stack.
  const std::optional<kyr::LaneID>& lane() const noexcept { return lane_; }
  friend bool operator==(const LaneScope&, const LaneScope&) = default;

 private:
  explicit LaneScope(std::optional<kyr::LaneID> lane) : lane_(std::move(lane)) {}
  std::optional<kyr::LaneID> lane_;
};

class LaneResolver {
 public:
  // `lanes` may be null: the server found no lane registry.
  LaneResolver(kyr::StackMode stack, std::shared_ptr<const kyr::KyrLaneRegistry> lanes)
      : stack_(std::move(stack)), lanes_(std::move(lanes)) {}

  const kyr::StackMode& stack() const noexcept { return stack_; }
  // The stack's lane registry; null when the server has none.
  const std::shared_ptr<const kyr::KyrLaneRegistry>& lanes() const noexcept { return lanes_; }

  // The app's lane: unscoped on an open stack; otherwise the registry's
  // lane for the app (registered on the spot when the home allows). Throws
  // RpcError failed precondition when there is no registry or no lane can
  // be given.
  kyr::LaneID lane(const kyr::KyrApp& app) const;

  // The scope of a gRPC caller. Throws RpcError: unauthenticated for a
  // secret that matches no identity, failed precondition for a relayed
  // request without a lane or naming a lane nobody owns, and lane()'s
  // refusals.
  LaneScope scope(const LaneCaller& caller) const;

  // The display name of the lane's app, else the lane's text, else
  // "no lane". Never fails.
  std::string appName(const kyr::LaneID& lane) const;

 private:
  kyr::StackMode stack_;
  std::shared_ptr<const kyr::KyrLaneRegistry> lanes_;
};

}  // namespace lattix
