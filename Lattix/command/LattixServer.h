// The `lattix` subcommand of KyrServer: runs the memory service in the
// foreground until SIGTERM or SIGINT asks it to stop.
//
// Start-up, in order: the working directory's .env (DotEnv.h); the stack
// mode from KYR_HOME (an unusable home ends the process with status 1 and
// "lattix: can't start the local stack: <reason>" on standard error, before
// anything is logged; so does a shared stack asked to listen on a host that
// is not loopback); the data directory; logging on standard output; lanes;
// the back ends; the HTTP routes; then HTTP is served. Shutdown drains
// requests in flight and the work they were promised before returning.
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
  // Throws when the HTTP address cannot be bound.
  void run();

  const LattixOptions& options() const noexcept { return options_; }

 private:
  LattixOptions options_;
};

}  // namespace lattix
