#include "server/KyrServerCommand.h"

#include <iostream>
#include <string>

namespace server {
namespace {

constexpr int kUsageStatus = 64;
constexpr int kFailureStatus = 1;

// The deepest command that the arguments selected (the root when none).
const CLI::App& selectedCommand(const CLI::App& root) {
  const CLI::App* command = &root;
  for (auto chosen = command->get_subcommands(); !chosen.empty(); chosen = command->get_subcommands()) {
    command = chosen.front();
  }
  return *command;
}

std::string commandPath(const CLI::App& command) {
  std::string path = command.get_name();
  for (const CLI::App* parent = command.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    path = parent->get_name() + " " + path;
  }
  return path;
}

template <typename Command>
void addService(CLI::App& root, Command& command) {
  CLI::App* sub = root.add_subcommand(std::string(Command::commandName), std::string(Command::abstract));
  command.configure(*sub);
  sub->callback([&command] { command.run(); });
}

}  // namespace

KyrServerCommand::KyrServerCommand()
    : root_("The Morvane Intelligence Index's servers, and a probe for Quib's chat wire.", "KyrServer") {
  root_.require_subcommand(0, 1);
  addService(root_, quib_);
  addService(root_, lattix_);
  probe_.configure(root_);
}

int KyrServerCommand::main(int argc, const char* const* argv) {
  try {
    try {
      root_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      std::cout << root_.help() << std::flush;
      return 0;
    } catch (const CLI::CallForAllHelp&) {
      std::cout << root_.help("", CLI::AppFormatMode::All) << std::flush;
      return 0;
    } catch (const CLI::ParseError& error) {
      const CLI::App& command = selectedCommand(root_);
      std::cout << std::flush;
      std::cerr << "Error: " << error.what() << "\n"
                << CLI::Formatter().make_usage(&command, commandPath(command))
                << "Run with --help for more information.\n"
                << std::flush;
      return kUsageStatus;
    }
    const CLI::App& command = selectedCommand(root_);
    if (!command.get_subcommands({}).empty()) {
      // A command group runs nothing itself: it shows its help.
      std::cout << root_.help() << std::flush;
    }
    return 0;
  } catch (const std::exception& error) {
    std::cout << std::flush;
    std::cerr << "Error: " << error.what() << "\n" << std::flush;
    return kFailureStatus;
  }
}

}  // namespace server
