// The `quib` subcommand of KyrServer: runs the chat service in the
// foreground until SIGTERM or SIGINT asks it to stop.
//
// Start-up, in order: logging on standard output; the stack home from
// KYR_HOME, read once (a bad one ends the process with status 1 after the
// line "KYR_HOME: <reason>"); the home's kyr.env, then the working
// directory's .env (DotEnvFile.h), neither overriding what is set; the data
// directory (--data-dir, else QUIB_DATA_DIR when not empty, else the home's
// kyr/quib/db, else ~/Documents/quib-db; created private); the stack mode
// (refused: "Stack: <reason>", status 1); the lanes of a shared stack; the
// service core, the provider router and the chat turns; the
// node-registration gRPC server on --host and --grpc-port, with the memory
// fan-out over its sessions (a port that cannot be bound ends the start-up
// with an error); the HTTP routes; then HTTP is served. Start-up events go
// to the log and as JSON lines to standard output; "Server starting on
// http://<host>:<port>" names the port actually bound.
//
// Shutdown: the HTTP server drains its requests, the node server stops,
// queued index writes run, and the registry is flushed.
//
// One instance per process; run() is called once, from the command root.
#pragma once

#include "Quib/command/QuibOptions.h"

#include <string_view>

namespace CLI {
class App;
}

namespace quib {

class QuibServer {
 public:
  static constexpr std::string_view commandName = "quib";
  static constexpr std::string_view abstract = "Quib: the HTTP/WS server of the Morvane Intelligence Index.";

  // Adds the command's options to `command`.
  void configure(CLI::App& command);

  // Serves until a termination or interrupt signal arrives, then returns.
  // Throws when the HTTP or the gRPC address cannot be bound.
  void run();

  const QuibOptions& options() const noexcept { return options_; }

 private:
  QuibOptions options_;
};

}  // namespace quib
