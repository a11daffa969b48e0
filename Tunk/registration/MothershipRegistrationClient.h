// A memory node's half of the node protocol: it registers with the chat
// service (the mothership), keeps itself known with heartbeats, reports its
// storage availability, and holds the session stream over which the
// mothership's requests arrive and the node's answers leave.
#pragma once

#include <grpcpp/channel.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "Tunk/logging/TunkLogger.h"
#include "Tunk/registration/SessionRequestHandling.h"
#include "Tunk/registration/TaskGroup.h"
#include "Tunk/security/StackSecretClientInterceptor.h"
#include "Tunk/session/Timers.h"
#include "platform/ids/Uuid.h"

namespace tunk::registration {

using platform::ids::Uuid;

// Two independent loops run once started:
// - the session loop: Register (60-s deadline, waiting for the connection),
//   then one Session stream that opens with a ping, sends a ping every 30 s
//   and the dispatcher's answers, and is torn down when for more than 45 s
//   nothing was received and no queued write completed; after every ending,
//   whatever the cause, a fixed 5-s pause and a new registration;
// - the heartbeat loop: one Heartbeat every 15 s (10-s deadline), session or
//   not.
// Every operation uses a connection of its own and attaches the
// interceptors. No refusal or failure ends the loops: only stop() does.
//
// Thread-safety: all members may be called from any thread. Requests are
// dispatched concurrently, each on a thread of its own; answers leave in the
// order their handling finished. Destroying the client stops it and waits
// for dispatches still running.
class MothershipRegistrationClient {
 public:
  MothershipRegistrationClient(std::string mothershipHost, int mothershipGRPCPort, Uuid lattixId,
                               std::string lattixHost, int lattixGRPCPort, int lattixHTTPPort,
                               std::shared_ptr<SessionRequestHandling> requestDispatcher,
                               std::shared_ptr<const logging::TunkLogger> logger,
                               security::ClientInterceptors interceptors,
                               std::shared_ptr<session::Timers> timers = session::Timers::steady());
  ~MothershipRegistrationClient();
  MothershipRegistrationClient(const MothershipRegistrationClient&) = delete;
  MothershipRegistrationClient& operator=(const MothershipRegistrationClient&) = delete;

  // Starts both loops; the first Register goes out at once, the first
  // Heartbeat 15 s later. Does nothing while the loops run.
  void startHeartbeatLoop();

  // Ends both loops: calls in progress end as cancelled, and no further
  // Register or Heartbeat is sent once this returns. The loops may be
  // started again.
  void stop();

  // One UpdateAvailability call, no deadline. True when the mothership
  // acknowledged the update; false when it could not be reached, refused the
  // call or did not acknowledge it. The outcome is logged, never thrown.
  bool sendAvailabilityUpdate(bool acceptingStorage);

  const std::string& mothershipHost() const noexcept { return mothershipHost_; }
  int mothershipGRPCPort() const noexcept { return mothershipGRPCPort_; }
  const Uuid& lattixId() const noexcept { return lattixId_; }
  const std::string& lattixHost() const noexcept { return lattixHost_; }
  int lattixGRPCPort() const noexcept { return lattixGRPCPort_; }
  int lattixHTTPPort() const noexcept { return lattixHTTPPort_; }
  const std::shared_ptr<SessionRequestHandling>& requestDispatcher() const noexcept { return requestDispatcher_; }

 private:
  class SessionAttempt;

  std::shared_ptr<grpc::Channel> makeTransport() const;
  void runSessionLoop(std::stop_token stop);
  void runHeartbeatLoop(std::stop_token stop);
  void runSession(std::stop_token stop);
  void sendUnaryHeartbeat(std::stop_token stop);

  const std::string mothershipHost_;
  const int mothershipGRPCPort_;
  const Uuid lattixId_;
  const std::string lattixHost_;
  const int lattixGRPCPort_;
  const int lattixHTTPPort_;
  const std::shared_ptr<SessionRequestHandling> requestDispatcher_;
  const std::shared_ptr<const logging::TunkLogger> logger_;
  const security::ClientInterceptors interceptors_;
  const std::shared_ptr<session::Timers> timers_;

  // Declared before the loops: the loops' dispatches must end after them.
  TaskGroup dispatches_;
  std::mutex tasksMutex_;
  std::jthread sessionTask_;
  std::jthread heartbeatTask_;
};

}  // namespace tunk::registration
