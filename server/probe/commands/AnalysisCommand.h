// `probe analysis`: the account's grounding report over time.
#pragma once

#include "server/probe/Connection.h"

namespace CLI {
class App;
}

namespace server::probe {

// Fetches the grounding report of the user the probe connects as and prints
// it, or, with --json or when the reply does not read as a report, prints
// the reply as indented JSON with sorted keys.
class AnalysisCommand {
 public:
  void configure(CLI::App& group);
  void run();

  Connection connection;
  bool json = false;
};

}  // namespace server::probe
