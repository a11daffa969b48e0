#pragma once

// A small blocking HTTP/1.1 client over one loopback connection, for tests of
// the server layer and the stand-in: plain round trips on a kept-alive
// connection, and piecewise reading of streamed bodies.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace http::test {

namespace bhttp = boost::beast::http;
using Reply = bhttp::response<bhttp::string_body>;
using OutgoingRequest = bhttp::request<bhttp::string_body>;

inline OutgoingRequest makeRequest(bhttp::verb method, std::string target, std::string body = {},
                                   std::vector<std::pair<std::string, std::string>> headers = {}) {
  OutgoingRequest request{method, target, 11};
  request.set(bhttp::field::host, "127.0.0.1");
  for (const auto& [name, value] : headers) request.insert(name, value);
  request.body() = std::move(body);
  request.prepare_payload();
  return request;
}

class LoopbackConnection {
 public:
  explicit LoopbackConnection(std::uint16_t port) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    socket_.set_option(boost::asio::ip::tcp::no_delay(true));
  }

  void send(const OutgoingRequest& request) { bhttp::write(socket_, request); }

  Reply roundTrip(const OutgoingRequest& request) {
    send(request);
    return readReply();
  }

  Reply get(const std::string& target) { return roundTrip(makeRequest(bhttp::verb::get, target)); }

  Reply post(const std::string& target, std::string body,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    return roundTrip(makeRequest(bhttp::verb::post, target, std::move(body), std::move(headers)));
  }

  Reply readReply() {
    Reply reply;
    bhttp::read(socket_, buffer_, reply);
    return reply;
  }

  // Starts reading a streamed reply: returns once its head has arrived.
  const Reply& readHead() {
    parser_.emplace();
    parser_->body_limit(std::uint64_t{1} << 32);
    bhttp::read_header(socket_, buffer_, *parser_);
    consumed_ = 0;
    return parser_->get();
  }

  // Body bytes that arrived since the last call; blocks until some arrive.
  // Empty when the body is complete. Throws when the connection breaks.
  std::string readMore() {
    while (!parser_->is_done() && parser_->get().body().size() == consumed_) {
      bhttp::read_some(socket_, buffer_, *parser_);
    }
    std::string fresh = parser_->get().body().substr(consumed_);
    consumed_ = parser_->get().body().size();
    return fresh;
  }

  // True when the peer closed the connection (reads until end of stream).
  bool peerClosed() {
    boost::beast::error_code ec;
    char byte;
    socket_.read_some(boost::asio::buffer(&byte, 1), ec);
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
  }

  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::optional<bhttp::response_parser<bhttp::string_body>> parser_;
  std::size_t consumed_ = 0;
};

}  // namespace http::test
