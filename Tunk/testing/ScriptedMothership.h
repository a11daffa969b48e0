// A stand-in mothership for the node client's tests, whose answers the test
// decides: Register is accepted or not, and each Session runs the test's
// script. Calls arrive on gRPC's threads; every member is thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "Tunk/wire/LattixRegistration.h"

namespace tunk::testing {

class ScriptedMothership final : public wire::LattixRegistration::Service {
 public:
  using SessionScript = std::function<void(wire::RequestReader<lattix::v1::LattixSessionMessage>&,
                                           wire::ResponseWriter<lattix::v1::LattixSessionMessage>&, wire::CallContext&)>;

  std::atomic<bool> accept = true;
  std::atomic<int> registrations = 0;
  std::atomic<int> heartbeats = 0;
  std::atomic<int> sessions = 0;

  void setScript(SessionScript script);

  lattix::v1::RegisterResponse registerNode(const lattix::v1::RegisterRequest&, wire::CallContext&) override;
  lattix::v1::HeartbeatResponse heartbeat(const lattix::v1::HeartbeatRequest&, wire::CallContext&) override;
  lattix::v1::AvailabilityUpdateResponse updateAvailability(const lattix::v1::AvailabilityUpdateRequest&,
                                                            wire::CallContext&) override;
  void session(wire::RequestReader<lattix::v1::LattixSessionMessage>& requests,
               wire::ResponseWriter<lattix::v1::LattixSessionMessage>& responses, wire::CallContext& context) override;

  // Blocks until the call is cancelled.
  static void holdUntilCancelled(wire::CallContext& context);

 private:
  std::mutex mutex_;
  SessionScript script_;
};

}  // namespace tunk::testing
