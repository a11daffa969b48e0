#pragma once

// The HTTP/1.1 server that both services run: it accepts connections on one
// address, reads requests (keep-alive and pipelining included), answers them
// through a Router, streams server-sent events, upgrades WebSocket routes,
// and stops gracefully.
//
// Threads: a pool of `threads` threads runs an Asio io_context that does the
// network I/O of every connection and calls the handlers (see Router.h for
// the handler model). Every member may be called from any thread.
//
// Limits: a request body larger than `bodyLimit` is refused with 413 (also
// before a client that asked "Expect: 100-continue" sends it); an unreadable
// request gets 400 and a header block over 64 KiB 431, each followed by
// closing the connection.
//
// Time-outs (ServerOptions): a client that is slow to send its request's
// head, or its body, is cut off, and a kept-alive connection without a new
// request closes after a while. A connection that was cut off gets no
// answer. Writing an answer has no time-out: an event stream may run long.
//
// Open connections are bounded: at the bound, a new connection takes the
// place of the open one that has waited longest for a request, which is
// told to close (and goes a moment later), so a server held by slow or idle
// clients keeps answering fresh ones. When every open connection is being
// answered, new ones wait in the listen backlog until one ends.
//
// Shutdown (`stop`, or one of the signals given to `stopOnSignals`):
//   1. the listening socket closes; no new connection is accepted;
//   2. connections waiting for a request close; a request being answered is
//      answered in full (with "Connection: close"); WebSocket sessions get a
//      "going away" close;
//   3. after `drainTimeout`, connections still open (long event streams,
//      say) are cut: their writes fail, so their producers end; a handler
//      still running is waited for, but its answer no longer goes out;
//   4. the background-task tracker is drained;
//   5. the threads stop and `wait` (or `run`) returns.
//
// Typical use:
//
//   http::server::Router router;
//   router.get("/health", [](const auto&, auto&) { return Response::json(R"({"status":"ok"})"); });
//   http::server::ServerOptions options{.host = "127.0.0.1", .port = 8081, .serverName = "Lattix"};
//   http::server::Server server(std::move(router), options);
//   server.start();             // binds; throws std::system_error when it cannot
//   server.stopOnSignals();     // SIGTERM, SIGINT
//   server.wait();              // returns once stopped and drained

#include "http/server/BackgroundTasks.h"
#include "http/server/Router.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace http::server {

namespace detail {
struct ServerCore;
}

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0 picks a free port; see Server::port()
  // The "Server" field of every answer; none when empty.
  std::string serverName;
  std::uint64_t bodyLimit = 100ull * 1024 * 1024;
  // A request's head (request line and header fields) must arrive in full
  // within this time: counted from the connection's opening, or on a
  // kept-alive connection from the first byte of the request.
  std::chrono::milliseconds headerTimeout{10'000};
  // A kept-alive connection with no new request for this long closes.
  std::chrono::milliseconds idleTimeout{60'000};
  // A request's body must arrive at `minimumBodyRate` bytes a second (at
  // least 1) on average, after a grace of `bodyTimeout`: by any moment the
  // body has been read for `bodyTimeout` plus t, at least t times the rate
  // must have arrived. A steady upload of any size passes; a stalled one is
  // cut off.
  std::chrono::milliseconds bodyTimeout{30'000};
  std::uint64_t minimumBodyRate = 16 * 1024;
  // Open connections at most (at least 1); see "Open connections" above.
  std::size_t maxConnections = 1024;
  int backlog = 256;
  bool reuseAddress = true;
  // Threads for network I/O and handlers alike: the number of handlers that
  // may block at the same time without holding up other connections.
  std::size_t threads = 16;
  std::size_t backgroundThreads = 2;
  std::chrono::milliseconds drainTimeout{30'000};
  // Receives errors the server cannot answer (failed handlers, broken
  // streams); the default logger when unset.
  std::shared_ptr<spdlog::logger> logger;
};

class Server {
 public:
  Server(Router router, ServerOptions options);
  // Stops and drains if still running.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds, listens and starts serving on background threads; returns at
  // once. Throws std::system_error when the host does not resolve or the
  // address cannot be bound.
  // REQUIRES: neither started nor stopped before.
  void start();
  // The bound port (the chosen one when the options said 0).
  // REQUIRES: started.
  std::uint16_t port() const;

  // Stops on the first of these signals, gracefully as described above.
  // REQUIRES: started.
  void stopOnSignals(std::initializer_list<int> signals = {SIGTERM, SIGINT});
  // Begins the graceful stop; returns at once. Safe to call more than once,
  // from any thread, handlers included.
  void stop();
  // Blocks until the server was stopped and fully drained. Must not be
  // called from a handler.
  void wait();
  // start() and wait().
  void run();

  // The tracker drained at shutdown; also reachable from Context::tasks().
  BackgroundTasks& tasks();

 private:
  std::unique_ptr<detail::ServerCore> core_;
};

}  // namespace http::server
