#pragma once

// One accepted TCP connection: reads requests one after another within the
// server's time-outs, has the router answer each, writes the answers,
// streams event bodies and runs WebSocket sessions. Everything that touches
// the socket runs on the connection's strand; producer and session threads
// reach the socket only by posting to it.
//
// Its members are defined in several files by concern, so that they compile
// in parallel: Connection.cpp (life and the request loop),
// ConnectionReading.cpp, ConnectionWriting.cpp, ConnectionEvents.cpp,
// ConnectionWebSocket.cpp and ConnectionWebSocketMessages.cpp.

#include "http/server/Context.h"
#include "http/server/Response.h"
#include "http/server/detail/ServerCore.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace http::server::detail {

// The completion token of the connections' coroutines: a failure lands in
// `ec` instead of being thrown.
inline auto into(boost::beast::error_code& ec) { return boost::asio::redirect_error(boost::asio::use_awaitable, ec); }

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `socket` must be bound to a strand of its own.
  Connection(ServerCore& core, boost::asio::ip::tcp::socket socket);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start();
  // Graceful stop: closes an idle connection, lets an answer in progress
  // finish as the last one, says "going away" to a WebSocket peer.
  void beginShutdown();
  // Forced stop: closes the socket; pending and later writes fail.
  void cut();
  // Since when the connection has been waiting for a request (idle, or with
  // its request's head not yet complete); nothing while it reads a body,
  // answers or runs a WebSocket session, and once it was told to close.
  // Any thread.
  std::optional<std::chrono::steady_clock::time_point> waitingSince() const;
  // Closes the connection if it is still waiting since `since` (as
  // waitingSince() said); false when it has moved on meanwhile or another
  // caller closes it. Any thread.
  bool closeIfWaitingSince(std::chrono::steady_clock::time_point since);

  // For producer and session threads (BlockingStreams.h): each starts the
  // socket work on the strand and reports its end through the callback.
  using Completion = std::function<void(boost::beast::error_code)>;
  void writeBodyPiece(std::string_view bytes, bool chunked, Completion done);
  void readWebSocketMessage(boost::beast::flat_buffer& buffer, std::function<void(boost::beast::error_code, bool binary)> done);
  void writeWebSocketMessage(std::string_view bytes, bool binary, Completion done);
  void closeWebSocket(boost::beast::websocket::close_code code);

 private:
  enum class Phase { waitingForRequest, answering, webSocket };
  using Message = boost::beast::http::request<boost::beast::http::string_body>;
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

  boost::asio::awaitable<void> run(std::shared_ptr<Connection> holder);
  boost::asio::awaitable<void> serveRequests();
  // Reads the next request into `parser` within the time-outs, answering
  // "Expect: 100-continue" on the way; moves the phase to answering once
  // its head is in. `first` tells the connection's first request.
  boost::asio::awaitable<boost::beast::error_code> readRequest(boost::beast::flat_buffer& buffer, Parser& parser,
                                                               bool first);
  void setPhase(Phase phase);
  boost::asio::awaitable<bool> writeResponse(Response& response, unsigned version, bool closeAfter);
  boost::asio::awaitable<bool> streamEvents(Response& response, unsigned version, bool closeAfter);
  boost::asio::awaitable<void> serveWebSocket(const Message& upgrade, Response& response);
  boost::asio::awaitable<void> refuse(unsigned status);
  boost::asio::awaitable<void> runOnOwnThread(std::function<void()> work);

  ServerCore& core_;
  boost::beast::tcp_stream stream_;
  std::optional<boost::beast::websocket::stream<boost::beast::tcp_stream>> webSocket_;
  Peer peer_;
  Phase phase_ = Phase::waitingForRequest;
  // waitingSince() as ticks of the steady clock; notWaiting otherwise.
  static constexpr auto notWaiting = std::numeric_limits<std::chrono::steady_clock::rep>::min();
  std::atomic<std::chrono::steady_clock::rep> waitingSince_{notWaiting};
  // Set from any thread: a handler running on the strand must see it as soon
  // as it returns, before a posted shutdown step could run.
  std::atomic<bool> stopping_{false};
  bool cut_ = false;
  bool webSocketClosing_ = false;
};

}  // namespace http::server::detail
