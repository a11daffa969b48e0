#pragma once

// One accepted WebSocket connection as a session handler sees it. The
// session runs on a thread of its own and uses these blocking calls; it ends
// by returning, which closes the connection normally if it is still open.
//
// `receive` may run on one thread while `send` runs on another; each of them
// is serialised with itself. After the peer closes, the server shuts down or
// the connection breaks, `receive` returns nothing and `send` returns false.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace http::server {

// Settings of a WebSocket route.
struct WebSocketOptions {
  // The largest inbound message (frames reassembled); a larger one fails the
  // connection with the "message too big" close code.
  std::size_t maxMessageSize = 1024 * 1024;
  // When set, a ping goes out after this long without hearing from the peer,
  // and the connection is dropped after twice this long. The timing runs
  // while the session waits in receive(), as a session that watches for the
  // peer's messages always does.
  std::optional<std::chrono::seconds> pingInterval;
  // How long the opening and closing handshakes may take.
  std::chrono::seconds closeTimeout{15};
};

class WebSocket {
 public:
  struct Message {
    std::string data;
    bool binary = false;
  };

  virtual ~WebSocket() = default;

  // The next whole message; nothing once the connection is closed.
  virtual std::optional<Message> receive() = 0;
  // Sends one text message; false when the connection is closed.
  virtual bool send(std::string_view text) = 0;
  // Sends one binary message; false when the connection is closed.
  virtual bool sendBinary(std::string_view bytes) = 0;
  // Starts the closing handshake with the normal closure code.
  virtual void close() = 0;
};

}  // namespace http::server
