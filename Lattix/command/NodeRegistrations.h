// The node's registrations: with the mothership (the chat service's node
// server) and, when one is configured, with a Vazev destination over the
// same protocol. One session dispatcher answers the requests of both over
// the node's operation sets. A node given neither host runs standalone: no
// dispatcher, no client.
//
// The mothership's client carries the stack secret when the stack is shared,
// its keyring holds a secret for the stack itself and the mothership's host
// is loopback; the Vazev client never does.
//
// Lifetime: built during start-up, started once the node's ports are
// bound, destroyed at shutdown before the filings are drained. Destroying
// it stops both clients and waits for the requests they are answering;
// nothing else may hold the clients by then. The operation sets must
// outlive it. Not thread-safe: used from the start-up thread only.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/command/LattixOptions.h"
#include "Lattix/grpc/MothershipRequestDispatcher.h"
#include "Lattix/grpc/ServiceOperations.h"
#include "Tunk/registration/MothershipRegistrationClient.h"

#include <memory>
#include <vector>

namespace lattix {

class NodeRegistrations {
 public:
  // The clients that `options` ask for, advertising `grpcPort` and `httpPort`
  // beside `options.host`; nothing is sent yet.
  NodeRegistrations(const LattixOptions& options, const kyr::StackMode& stack, const platform::ids::Uuid& nodeId,
                    int grpcPort, int httpPort, LattixServiceSet operations, std::shared_ptr<spdlog::logger> logger);
  NodeRegistrations(const NodeRegistrations&) = delete;
  NodeRegistrations& operator=(const NodeRegistrations&) = delete;

  // The mothership's client, for the availability route; null without a
  // mothership host.
  const std::shared_ptr<tunk::registration::MothershipRegistrationClient>& mothership() const noexcept {
    return mothership_;
  }

  // Starts registration, heartbeats and the session of every client, in
  // the background.
  void start();

  // What the mothership's client attaches to its calls: the stack's own
  // secret when `stack` is shared, its keyring holds a non-empty one and
  // `host` is loopback; otherwise nothing.
  static tunk::security::ClientInterceptors mothershipInterceptors(const kyr::StackMode& stack,
                                                                   const std::string& host);

 private:
  const LattixOptions options_;
  const std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<MothershipRequestDispatcher> dispatcher_;
  std::shared_ptr<tunk::registration::MothershipRegistrationClient> mothership_;
  std::shared_ptr<tunk::registration::MothershipRegistrationClient> vazev_;
};

}  // namespace lattix
