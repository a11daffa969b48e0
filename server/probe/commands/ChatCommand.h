// `probe chat`: a conversation with Quib from the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/probe/Connection.h"
#include "server/probe/TurnOptions.h"
#include "server/probe/TurnRunner.h"

namespace CLI {
class App;
}

namespace server::probe {

// Sends the message as a streamed turn, then each --then follow-up with the
// whole conversation so far after --pause seconds. After every turn it
// prints the timings, the turn's Orlanza object and, when --trace asked for
// one, the turn's trace. A turn whose stream carried an error frame makes
// the command fail once everything has been printed.
class ChatCommand {
 public:
  void configure(CLI::App& group);
  void run();

  Connection connection;
  TurnOptions turn;
  std::string message;
  std::vector<std::string> then;
  double pause = 3.0;
  std::int64_t steps = 40;

 private:
  void report(const TurnResult& result, const Connection::Session& session);
};

}  // namespace server::probe
