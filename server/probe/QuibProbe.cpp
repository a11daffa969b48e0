#include "server/probe/QuibProbe.h"

#include <CLI/CLI.hpp>

namespace server::probe {

void QuibProbe::configure(CLI::App& root) {
  CLI::App* group = root.add_subcommand(commandName, abstract);
  group->require_subcommand(0, 1);
  chat_.configure(*group);
  compare_.configure(*group);
  providers_.configure(*group);
  warm_.configure(*group);
  trace_.configure(*group);
  analysis_.configure(*group);
}

}  // namespace server::probe
