// `probe warm`: load Quib's on-device model now.
#pragma once

#include <optional>
#include <string>

#include "server/probe/Connection.h"

namespace CLI {
class App;
}

namespace server::probe {

// POSTs to v1/providers/local/warm, with {"model": ...} when --model is
// given and no body otherwise, and prints Quib's reply as it came.
class WarmCommand {
 public:
  void configure(CLI::App& group);
  void run();

  Connection connection;
  std::optional<std::string> model;
};

}  // namespace server::probe
