#include "Lattix/command/LattixServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>

namespace lattix {

void LattixServer::configure(CLI::App&) {}

void LattixServer::run() {
  boost::asio::io_context io;
  boost::asio::signal_set stopSignals(io, SIGTERM, SIGINT);
  stopSignals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
  io.run();
}

}  // namespace lattix
