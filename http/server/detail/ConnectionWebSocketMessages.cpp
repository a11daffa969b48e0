// The messages of a WebSocket session, read and written for its thread.

#include "http/server/detail/Connection.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using beast::error_code;

namespace http::server::detail {

void Connection::readWebSocketMessage(beast::flat_buffer& buffer,
                                      std::function<void(error_code, bool binary)> done) {
  asio::post(stream_.get_executor(), [self = shared_from_this(), &buffer, done = std::move(done)] {
    if (self->cut_) return done(asio::error::operation_aborted, false);
    self->webSocket_->async_read(buffer, [self, done](error_code ec, std::size_t) {
      done(ec, self->webSocket_->got_binary());
    });
  });
}

void Connection::writeWebSocketMessage(std::string_view bytes, bool binary, Completion done) {
  asio::post(stream_.get_executor(), [self = shared_from_this(), bytes, binary, done = std::move(done)] {
    if (self->cut_ || self->webSocketClosing_) return done(websocket::error::closed);
    self->webSocket_->binary(binary);
    self->webSocket_->async_write(asio::buffer(bytes.data(), bytes.size()),
                                  [self, done](error_code ec, std::size_t) { done(ec); });
  });
}

}  // namespace http::server::detail
