// The root of KyrServer's command tree.
#pragma once

#include <CLI/CLI.hpp>

#include "Lattix/command/LattixServer.h"
#include "Quib/command/QuibServer.h"
#include "server/probe/QuibProbe.h"

namespace server {

// KyrServer is one program in three roles, chosen by the first argument:
// `quib` (the chat service), `lattix` (the memory service) and `probe` (a
// developer client of the chat service). The root parses the arguments,
// runs the chosen subcommand and turns its outcome into the process's exit
// status:
//   0   help was asked for, a command group was given without a subcommand,
//       or the subcommand returned;
//   64  a usage or validation error: "Error: " and the message, the usage
//       line and a pointer to --help on standard error;
//   1   any other error: "Error: " and its description on standard error.
// Help goes to standard output.
class KyrServerCommand {
 public:
  KyrServerCommand();
  KyrServerCommand(const KyrServerCommand&) = delete;
  KyrServerCommand& operator=(const KyrServerCommand&) = delete;

  // Parses `argv` (the program path first), runs the chosen subcommand and
  // returns the exit status. Never throws.
  int main(int argc, const char* const* argv);

 private:
  CLI::App root_;
  quib::QuibServer quib_;
  lattix::LattixServer lattix_;
  probe::QuibProbe probe_;
};

}  // namespace server
