#pragma once

// A small blocking HTTP/1.1 client over one loopback connection, for tests of
// the server layer and the stand-in: plain round trips on a kept-alive
// connection, and piecewise reading of streamed bodies.
//
// Owned by one thread. Every call blocks; reads and writes throw
// boost::system::system_error when the connection breaks.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace http::testing {

using Reply = boost::beast::http::response<boost::beast::http::string_body>;
using OutgoingRequest = boost::beast::http::request<boost::beast::http::string_body>;

// A request to 127.0.0.1 with `headers` added and its length set.
OutgoingRequest makeRequest(boost::beast::http::verb method, std::string target, std::string body = {},
                            std::vector<std::pair<std::string, std::string>> headers = {});

class LoopbackConnection {
 public:
  // Connects to 127.0.0.1:`port`.
  explicit LoopbackConnection(std::uint16_t port);
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  void send(const OutgoingRequest& request);
  Reply roundTrip(const OutgoingRequest& request);
  Reply get(const std::string& target);
  Reply post(const std::string& target, std::string body,
             std::vector<std::pair<std::string, std::string>> headers = {});
  Reply readReply();

  // Starts reading a streamed reply: returns once its head has arrived.
  const Reply& readHead();

  // Body bytes that arrived since the last call; blocks until some arrive.
  // Empty when the body is complete. Throws when the connection breaks.
  // REQUIRES: readHead() was called for this reply.
  std::string readMore();

  // True when the peer closed the connection (reads until end of stream).
  bool peerClosed();

  // The connection itself, for tests that write raw bytes.
  boost::asio::ip::tcp::socket& socket();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace http::testing
