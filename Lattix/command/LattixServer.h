// The `lattix` subcommand of KyrServer: runs the memory service.
#pragma once

#include <string_view>

namespace CLI {
class App;
}

namespace lattix {

// Runs the memory service in the foreground until SIGTERM or SIGINT asks it
// to stop. Until the service itself lives here, the command only holds the
// process open and stops as the service will, so that supervisors and
// scripts already drive it by its real command line.
//
// One instance per process; run() is called once, from the command root.
class LattixServer {
 public:
  static constexpr std::string_view commandName = "lattix";
  static constexpr std::string_view abstract = "Lattix: the index of the Morvane Intelligence Index.";

  // Adds the command's options to `command`.
  void configure(CLI::App& command);

  // Serves until a termination or interrupt signal arrives, then returns.
  // Throws when the service cannot start.
  void run();
};

}  // namespace lattix
