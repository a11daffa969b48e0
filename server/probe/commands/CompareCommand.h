// `probe compare`: one message decoded with steering off, then on.
#pragma once

#include <string>

#include "server/probe/Connection.h"
#include "server/probe/TurnOptions.h"
#include "server/probe/TurnRunner.h"

namespace CLI {
class App;
}

namespace server::probe {

// Sends the same message twice with one sampler seed, first with Orlanza
// steering off (the baseline), then on (the injected run), and compares the
// answers, the injected turn's Orlanza object and, when Quib kept a summary
// trace of both decodes, their entropies and emitted tokens side by side.
class CompareCommand {
 public:
  void configure(CLI::App& group);
  void run();

  Connection connection;
  TurnOptions turn;
  std::string message;

 private:
  void compare(const TurnResult& baseline, const TurnResult& injected, const Connection::Session& session);
};

}  // namespace server::probe
