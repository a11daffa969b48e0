// KyrServer: the stack's server program, run as the chat service, the memory
// service, or the developer probe.
#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
  CLI::App root{"KyrServer"};
  root.require_subcommand(0, 1);
  CLI11_PARSE(root, argc, argv);
  return 0;
}
