// KyrServer: the stack's server program, run as the chat service, the memory
// service, or the developer probe of the chat service.
#include "server/KyrServerCommand.h"

int main(int argc, char** argv) {
  server::KyrServerCommand command;
  return command.main(argc, argv);
}
