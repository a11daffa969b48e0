#include "server/probe/commands/TraceCommand.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "server/probe/Render.h"
#include "server/probe/TraceFetch.h"

namespace server::probe {

void TraceCommand::configure(CLI::App& group) {
  CLI::App* command = group.add_subcommand("trace", "Render one of your OrlanzaHarness traces.");
  connection.addOptions(*command);
  command->add_option("id", id, "Trace id (the `trace_id` from a turn's orlanza object).")->required();
  command->add_option("--steps", steps, "Steps to print.")
      ->check(CLI::Validator(
          [](std::string& value) { return value.starts_with('-') ? std::string("a step count is never negative") : ""; },
          ""));
  command->callback([this] { run(); });
}

void TraceCommand::run() {
  const Connection::Session session = connection.connect();
  const Trace trace = fetchTrace(session.http, id);
  const auto shown = static_cast<std::size_t>(steps);
  if (trace.level != "off") Render::trace(std::cout, trace, shown);
  if (trace.grounding) Render::grounding(std::cout, *trace.grounding, shown);
}

}  // namespace server::probe
