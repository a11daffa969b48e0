#include "http/server/detail/BlockingStreams.h"

#include "http/server/detail/Connection.h"

#include <future>
#include <utility>

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using beast::error_code;

namespace http::server::detail {

bool BlockingEventStream::write(std::string_view bytes) {
  if (broken_) return false;
  if (bytes.empty()) return true;
  std::promise<error_code> written;
  auto result = written.get_future();
  connection_.writeBodyPiece(bytes, chunked_, [&written](error_code ec) { written.set_value(ec); });
  broken_ = static_cast<bool>(result.get());
  return !broken_;
}

std::optional<WebSocket::Message> BlockingWebSocket::receive() {
  std::lock_guard lock(readMutex_);
  if (closed_) return std::nullopt;
  beast::flat_buffer buffer;
  std::promise<std::pair<error_code, bool>> read;
  auto result = read.get_future();
  connection_.readWebSocketMessage(buffer, [&read](error_code ec, bool binary) { read.set_value({ec, binary}); });
  const auto [ec, binary] = result.get();
  if (ec) {
    closed_ = true;
    return std::nullopt;
  }
  return Message{beast::buffers_to_string(buffer.data()), binary};
}

void BlockingWebSocket::close() { connection_.closeWebSocket(websocket::close_code::normal); }

bool BlockingWebSocket::write(std::string_view bytes, bool binary) {
  std::lock_guard lock(writeMutex_);
  std::promise<error_code> written;
  auto result = written.get_future();
  connection_.writeWebSocketMessage(bytes, binary, [&written](error_code ec) { written.set_value(ec); });
  return !result.get();
}

}  // namespace http::server::detail
