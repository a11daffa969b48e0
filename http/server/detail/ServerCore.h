#pragma once

// The state a running server shares with its connections: options, routes,
// threads, the listening socket and the registry of open connections that
// shutdown walks and the connection bound counts. Private to the server;
// connections hold a reference and the server outlives them (it waits for
// the registry to empty).

#include "http/server/BackgroundTasks.h"
#include "http/server/Router.h"
#include "http/server/Server.h"

#include <boost/asio.hpp>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace spdlog {
class logger;
}

namespace http::server::detail {

class Connection;

struct ServerCore {
  ServerCore(Router router, ServerOptions options);

  const Router router;
  const ServerOptions options;
  std::shared_ptr<spdlog::logger> logger;

  boost::asio::io_context io;
  boost::asio::strand<boost::asio::io_context::executor_type> acceptStrand{io.get_executor()};
  boost::asio::ip::tcp::acceptor acceptor{acceptStrand};
  // Paces the accept loop while the connection bound is reached.
  boost::asio::steady_timer roomTimer{acceptStrand};
  std::optional<boost::asio::signal_set> signals;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  BackgroundTasks tasks;
  std::uint16_t boundPort = 0;

  // Registers a new connection; false once stopping (the caller drops it).
  bool admit(const std::shared_ptr<Connection>& connection);
  // Called by a connection as it is destroyed.
  void forget(Connection* connection);

  void start();
  void stop();
  void wait();

 private:
  boost::asio::awaitable<void> acceptLoop();
  // Returns once there is room for one more connection (or the server
  // stops): below the bound, or when the connection that has waited longest
  // for a request was told to close. Runs on the accept strand.
  boost::asio::awaitable<void> waitForRoom();
  std::size_t connectionBound() const;
  bool isFull();
  // Tells the open connection that has waited longest for a request to
  // close; false when none is waiting.
  bool closeLongestWaiting();
  // REQUIRES: mutex_ held.
  std::vector<std::shared_ptr<Connection>> liveConnections();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool stopping_ = false;
  bool finished_ = false;
  std::map<Connection*, std::weak_ptr<Connection>> connections_;
  std::mutex waitMutex_;
};

}  // namespace http::server::detail
