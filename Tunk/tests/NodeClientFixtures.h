// Stand-ins for the node client's tests: a scriptable request dispatcher and
// a scriptable mothership.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Tunk/registration/SessionRequestHandling.h"
#include "Tunk/wire/LattixRegistration.h"

namespace tunk::testing {

// Answers with whatever `answer` returns; records what it was handed.
class ScriptedDispatcher final : public registration::SessionRequestHandling {
 public:
  using Answer = std::function<std::optional<lattix::v1::LattixSessionMessage>(const lattix::v1::LattixSessionMessage&)>;

  explicit ScriptedDispatcher(Answer answer) : answer_(std::move(answer)) {}

  std::optional<lattix::v1::LattixSessionMessage> handle(const lattix::v1::LattixSessionMessage& request) override {
    {
      std::lock_guard lock(mutex_);
      handled_.push_back(request);
    }
    return answer_(request);
  }

  std::vector<lattix::v1::LattixSessionMessage> handled() const {
    std::lock_guard lock(mutex_);
    return handled_;
  }

  // An answer of the expected kind carrying the request's correlation id.
  static std::optional<lattix::v1::LattixSessionMessage> echo(const lattix::v1::LattixSessionMessage& request) {
    lattix::v1::LattixSessionMessage answer;
    answer.set_correlation_id(request.correlation_id());
    switch (request.payload_case()) {
      case lattix::v1::LattixSessionMessage::kSearchRequest: answer.mutable_search_response(); break;
      case lattix::v1::LattixSessionMessage::kStatsRequest: answer.mutable_stats_response(); break;
      default: answer.mutable_pong(); break;
    }
    return answer;
  }

 private:
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<lattix::v1::LattixSessionMessage> handled_;
};

// A mothership whose answers the test decides: Register is accepted or not,
// and each Session runs the test's script.
class ScriptedMothership final : public wire::LattixRegistration::Service {
 public:
  using SessionScript = std::function<void(wire::RequestReader<lattix::v1::LattixSessionMessage>&,
                                           wire::ResponseWriter<lattix::v1::LattixSessionMessage>&, wire::CallContext&)>;

  std::atomic<bool> accept = true;
  std::atomic<int> registrations = 0;
  std::atomic<int> heartbeats = 0;
  std::atomic<int> sessions = 0;

  void setScript(SessionScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }

  lattix::v1::RegisterResponse registerNode(const lattix::v1::RegisterRequest&, wire::CallContext&) override {
    ++registrations;
    lattix::v1::RegisterResponse response;
    response.set_accepted(accept);
    response.set_mothership_id("MOTHERSHIP");
    return response;
  }
  lattix::v1::HeartbeatResponse heartbeat(const lattix::v1::HeartbeatRequest&, wire::CallContext&) override {
    ++heartbeats;
    return {};
  }
  lattix::v1::AvailabilityUpdateResponse updateAvailability(const lattix::v1::AvailabilityUpdateRequest&,
                                                            wire::CallContext&) override {
    return {};
  }
  void session(wire::RequestReader<lattix::v1::LattixSessionMessage>& requests,
               wire::ResponseWriter<lattix::v1::LattixSessionMessage>& responses, wire::CallContext& context) override {
    ++sessions;
    SessionScript script;
    {
      std::lock_guard lock(mutex_);
      script = script_;
    }
    script(requests, responses, context);
  }

  // Blocks until the call is cancelled.
  static void holdUntilCancelled(wire::CallContext& context) {
    while (!context.IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

 private:
  std::mutex mutex_;
  SessionScript script_;
};

}  // namespace tunk::testing
