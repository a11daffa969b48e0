#include "Quib/command/QuibServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>

namespace quib {

void QuibServer::configure(CLI::App&) {}

void QuibServer::run() {
  boost::asio::io_context io;
  boost::asio::signal_set stopSignals(io, SIGTERM, SIGINT);
  stopSignals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
  io.run();
}

}  // namespace quib
