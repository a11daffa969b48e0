// Running a WebSocket session on an upgraded connection: the handshake,
// the session's thread and the close.

#include "http/server/detail/BlockingStreams.h"
#include "http/server/detail/Connection.h"

#include <spdlog/logger.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using beast::error_code;

namespace http::server::detail {

void Connection::closeWebSocket(websocket::close_code code) {
  asio::dispatch(stream_.get_executor(), [self = shared_from_this(), code] {
    if (self->cut_ || self->webSocketClosing_ || !self->webSocket_) return;
    self->webSocketClosing_ = true;
    self->webSocket_->async_close(code, [self](error_code) {});
  });
}

asio::awaitable<void> Connection::serveWebSocket(const Message& upgrade, Response& response) {
  const WebSocketOptions& options = response.webSocketOptions;
  webSocket_.emplace(std::move(stream_));
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = options.closeTimeout;
  timeouts.idle_timeout = options.pingInterval ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     *options.pingInterval * 2)
                                               : websocket::stream_base::none();
  timeouts.keep_alive_pings = options.pingInterval.has_value();
  webSocket_->set_option(timeouts);
  webSocket_->set_option(websocket::stream_base::decorator([name = core_.options.serverName](websocket::response_type& head) {
    if (!name.empty()) head.set(bhttp::field::server, name);
  }));
  webSocket_->read_message_max(options.maxMessageSize);
  error_code ec;
  co_await webSocket_->async_accept(upgrade, into(ec));
  if (ec) co_return;
  setPhase(Phase::webSocket);
  if (stopping_) closeWebSocket(websocket::close_code::going_away);

  BlockingWebSocket socket(*this);
  bool failed = false;
  co_await runOnOwnThread([&] {
    try {
      response.webSocketSession(socket);
    } catch (const std::exception& error) {
      failed = true;
      core_.logger->error("WebSocket session with {} failed: {}", peer_.address, error.what());
    } catch (...) {
      failed = true;
      core_.logger->error("WebSocket session with {} failed", peer_.address);
    }
  });
  if (!webSocketClosing_ && !cut_ && webSocket_->is_open()) {
    webSocketClosing_ = true;
    const auto code = failed ? websocket::close_code::internal_error : websocket::close_code::normal;
    co_await webSocket_->async_close(code, into(ec));
  }
}

}  // namespace http::server::detail
