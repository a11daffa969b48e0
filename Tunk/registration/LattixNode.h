// The record of one registered memory node, and the interface through which
// registrations, heartbeats and availability changes are recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ids/Uuid.h"

namespace tunk::registration {

using platform::ids::Uuid;
using WallClock = std::chrono::system_clock;

// A node as the chat service knows it. A plain value; live while it was
// heard from less than 60 s ago.
struct LattixNode {
  static constexpr std::chrono::seconds livenessWindow{60};

  LattixNode(Uuid lattixId, std::string host, std::int64_t grpcPort, std::int64_t httpPort,
             WallClock::time_point lastSeen, bool acceptingStorage, std::optional<std::string> app)
      : lattixId(lattixId),
        host(std::move(host)),
        grpcPort(grpcPort),
        httpPort(httpPort),
        lastSeen(lastSeen),
        acceptingStorage(acceptingStorage),
        app(std::move(app)) {}

  // Whether less than 60 s passed from lastSeen to `now` (a lastSeen in the
  // future counts as live).
  bool isActive(WallClock::time_point now) const { return now - lastSeen < livenessWindow; }
  bool isActive() const { return isActive(WallClock::now()); }

  Uuid lattixId;
  std::string host;
  std::int64_t grpcPort;
  std::int64_t httpPort;
  WallClock::time_point lastSeen;
  bool acceptingStorage;
  // The app whose secret registered the node, when known.
  std::optional<std::string> app;
};

// Where the registration service records what nodes report. None of the
// operations fails; implementations are safe to call from any thread.
class LattixRegistry {
 public:
  virtual ~LattixRegistry() = default;

  virtual void registerNode(const LattixNode& node) = 0;
  virtual void heartbeatNode(const Uuid& lattixId) = 0;
  virtual void updateNodeAvailability(const Uuid& lattixId, bool accepting) = 0;
  // The recorded node, live or not. Registries that cannot look nodes up
  // keep this default, which knows none.
  virtual std::optional<LattixNode> registeredNode(const Uuid& /*lattixId*/) { return std::nullopt; }
};

}  // namespace tunk::registration
