#include "Tunk/testing/ScriptedMothership.h"

#include <chrono>
#include <thread>

namespace tunk::testing {

void ScriptedMothership::setScript(SessionScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

lattix::v1::RegisterResponse ScriptedMothership::registerNode(const lattix::v1::RegisterRequest&,
                                                              wire::CallContext&) {
  ++registrations;
  lattix::v1::RegisterResponse response;
  response.set_accepted(accept);
  response.set_mothership_id("MOTHERSHIP");
  return response;
}

lattix::v1::HeartbeatResponse ScriptedMothership::heartbeat(const lattix::v1::HeartbeatRequest&, wire::CallContext&) {
  ++heartbeats;
  return {};
}

lattix::v1::AvailabilityUpdateResponse ScriptedMothership::updateAvailability(
    const lattix::v1::AvailabilityUpdateRequest&, wire::CallContext&) {
  return {};
}

void ScriptedMothership::session(wire::RequestReader<lattix::v1::LattixSessionMessage>& requests,
                                 wire::ResponseWriter<lattix::v1::LattixSessionMessage>& responses,
                                 wire::CallContext& context) {
  ++sessions;
  SessionScript script;
  {
    std::lock_guard lock(mutex_);
    script = script_;
  }
  script(requests, responses, context);
}

void ScriptedMothership::holdUntilCancelled(wire::CallContext& context) {
  while (!context.IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace tunk::testing
