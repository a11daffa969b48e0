#include "http/testing/LoopbackConnection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <optional>

namespace http::testing {

namespace bhttp = boost::beast::http;

OutgoingRequest makeRequest(bhttp::verb method, std::string target, std::string body,
                            std::vector<std::pair<std::string, std::string>> headers) {
  OutgoingRequest request{method, target, 11};
  request.set(bhttp::field::host, "127.0.0.1");
  for (const auto& [name, value] : headers) request.insert(name, value);
  request.body() = std::move(body);
  request.prepare_payload();
  return request;
}

struct LoopbackConnection::State {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket{io};
  boost::beast::flat_buffer buffer;
  std::optional<bhttp::response_parser<bhttp::string_body>> parser;
  std::size_t consumed = 0;
};

LoopbackConnection::LoopbackConnection(std::uint16_t port) : state_(std::make_unique<State>()) {
  state_->socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  state_->socket.set_option(boost::asio::ip::tcp::no_delay(true));
}

LoopbackConnection::~LoopbackConnection() = default;

void LoopbackConnection::send(const OutgoingRequest& request) { bhttp::write(state_->socket, request); }

Reply LoopbackConnection::roundTrip(const OutgoingRequest& request) {
  send(request);
  return readReply();
}

Reply LoopbackConnection::get(const std::string& target) {
  return roundTrip(makeRequest(bhttp::verb::get, target));
}

Reply LoopbackConnection::post(const std::string& target, std::string body,
                               std::vector<std::pair<std::string, std::string>> headers) {
  return roundTrip(makeRequest(bhttp::verb::post, target, std::move(body), std::move(headers)));
}

Reply LoopbackConnection::readReply() {
  Reply reply;
  bhttp::read(state_->socket, state_->buffer, reply);
  return reply;
}

const Reply& LoopbackConnection::readHead() {
  state_->parser.emplace();
  state_->parser->body_limit(std::uint64_t{1} << 32);
  bhttp::read_header(state_->socket, state_->buffer, *state_->parser);
  state_->consumed = 0;
  return state_->parser->get();
}

std::string LoopbackConnection::readMore() {
  auto& parser = *state_->parser;
  while (!parser.is_done() && parser.get().body().size() == state_->consumed) {
    bhttp::read_some(state_->socket, state_->buffer, parser);
  }
  std::string fresh = parser.get().body().substr(state_->consumed);
  state_->consumed = parser.get().body().size();
  return fresh;
}

bool LoopbackConnection::peerClosed() {
  boost::beast::error_code ec;
  char byte;
  state_->socket.read_some(boost::asio::buffer(&byte, 1), ec);
  return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
}

boost::asio::ip::tcp::socket& LoopbackConnection::socket() { return state_->socket; }

}  // namespace http::testing
