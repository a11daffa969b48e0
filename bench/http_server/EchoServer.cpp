#include "EchoServer.h"

#include <utility>  // asio 1.74 awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace bench {
namespace {

asio::awaitable<void> serve(tcp::socket socket) {
  boost::beast::flat_buffer buffer;
  boost::system::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  for (;;) {
    bhttp::request<bhttp::string_body> request;
    co_await bhttp::async_read(socket, buffer, request, token);
    if (ec) co_return;
    bhttp::response<bhttp::string_body> response{bhttp::status::ok, request.version()};
    response.set(bhttp::field::content_type, "text/plain");
    response.body() = std::string(request.target());
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    co_await bhttp::async_write(socket, response, token);
    if (ec || !request.keep_alive()) co_return;
  }
}

}  // namespace

struct EchoServer::State {
  asio::io_context io;
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::vector<std::thread> threads;

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket(asio::make_strand(io));
      co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      socket.set_option(tcp::no_delay(true), ec);
      asio::co_spawn(socket.get_executor(), serve(std::move(socket)), asio::detached);
    }
  }
};

EchoServer::EchoServer(std::size_t threads) : state_(std::make_unique<State>()) {
  asio::co_spawn(state_->io, state_->acceptLoop(), asio::detached);
  for (std::size_t i = 0; i < threads; ++i) state_->threads.emplace_back([state = state_.get()] { state->io.run(); });
}

EchoServer::~EchoServer() {
  state_->io.stop();
  for (auto& thread : state_->threads) thread.join();
}

std::uint16_t EchoServer::port() const { return state_->acceptor.local_endpoint().port(); }

}  // namespace bench
