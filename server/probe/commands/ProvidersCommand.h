// `probe providers`: Quib's model providers and OrlanzaHarness's status.
#pragma once

#include "server/probe/Connection.h"

namespace CLI {
class App;
}

namespace server::probe {

// Prints one block per provider of GET /v1/providers: availability, state,
// model, progress, reason and, on the row that carries it,
// OrlanzaHarness's learning and grounding status.
class ProvidersCommand {
 public:
  void configure(CLI::App& group);
  void run();

  Connection connection;
};

}  // namespace server::probe
