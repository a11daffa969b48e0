// The `quib` subcommand of KyrServer: runs the chat service.
#pragma once

#include <string_view>

namespace CLI {
class App;
}

namespace quib {

// Runs the chat service in the foreground until SIGTERM or SIGINT asks it
// to stop. Until the service itself lives here, the command only holds the
// process open and stops as the service will, so that supervisors and
// scripts already drive it by its real command line.
//
// One instance per process; run() is called once, from the command root.
class QuibServer {
 public:
  static constexpr std::string_view commandName = "quib";
  static constexpr std::string_view abstract = "Quib: the HTTP/WS server of the Morvane Intelligence Index.";

  // Adds the command's options to `command`.
  void configure(CLI::App& command);

  // Serves until a termination or interrupt signal arrives, then returns.
  // Throws when the service cannot start.
  void run();
};

}  // namespace quib
