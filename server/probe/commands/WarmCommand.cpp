#include "server/probe/commands/WarmCommand.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/unicode/Utf8.h"

namespace server::probe {

void WarmCommand::configure(CLI::App& group) {
  CLI::App* command = group.add_subcommand("warm", "Load the on-device model now (POST /v1/providers/local/warm).");
  connection.addOptions(*command);
  command->add_option_function<std::string>(
      "--model", [this](const std::string& value) { model = value; },
      "The model to warm (default: Quib's configured on-device model).");
  command->callback([this] { run(); });
}

void WarmCommand::run() {
  const Connection::Session session = connection.connect();
  std::optional<std::string> body;
  if (model) body = nlohmann::json{{"model", *model}}.dump();
  const std::string reply = session.http.data("v1/providers/local/warm", "POST", body);
  std::cout << platform::unicode::utf8OrEmpty(reply) << '\n';
}

}  // namespace server::probe
