// The `lattix` subcommand of KyrServer: runs the memory service in the
// foreground until SIGTERM or SIGINT asks it to stop.
//
// Start-up, in order: the working directory's .env (DotEnv.h); the stack
// mode from KYR_HOME (an unusable home ends the process with status 1 and
// "lattix: can't start the local stack: <reason>" on standard error, before
// anything is logged; so does a shared stack asked to listen on a host that
// is not loopback); the data directory; logging on standard output; lanes;
// the store; the back ends and the code-relation queue; the gRPC server
// (--grpc-port); the registration clients when a mothership or Vazev host
// is given, advertising the gRPC port bound; the HTTP routes; then HTTP is
// served and the clients start. A gRPC port that cannot be bound ends the
// start-up with an error once the store has been shut down.
//
// Shutdown: the HTTP server drains its requests and the work they were
// promised, then the registration clients stop (waiting for the requests
// they are answering), the gRPC server stops (calls in flight get a few
// seconds), the filings the node accepted over gRPC and sessions are
// drained, and the store is shut down. Nothing acknowledged is lost.
//
// One instance per process; run() is called once, from the command root.
#pragma once

#include "Lattix/command/LattixOptions.h"

#include <string_view>

namespace CLI {
class App;
}

namespace lattix {

class LattixServer {
 public:
  static constexpr std::string_view commandName = "lattix";
  static constexpr std::string_view abstract = "Lattix: the index of the Morvane Intelligence Index.";

  LattixServer();

  // Adds the command's options to `command`.
  void configure(CLI::App& command);

  // Serves until a termination or interrupt signal arrives, then returns.
  // Throws when the HTTP or the gRPC address cannot be bound.
  void run();

  const LattixOptions& options() const noexcept { return options_; }

 private:
  LattixOptions options_;
};

}  // namespace lattix
