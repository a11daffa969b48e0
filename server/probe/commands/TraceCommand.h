// `probe trace`: one stored decode trace, printed again.
#pragma once

#include <cstdint>
#include <string>

#include "server/probe/Connection.h"

namespace CLI {
class App;
}

namespace server::probe {

// Fetches a trace by the id a turn's Orlanza object named and prints its
// per-step impact table, heatmap and grounding section.
class TraceCommand {
 public:
  void configure(CLI::App& group);
  void run();

  Connection connection;
  std::string id;
  std::int64_t steps = 60;
};

}  // namespace server::probe
