#pragma once

// The blocking faces of a connection that producer and session threads use:
// each call posts the socket work to the connection's strand and waits for
// it to complete.

#include "http/server/EventStream.h"
#include "http/server/WebSocket.h"

#include <mutex>

namespace http::server::detail {

class Connection;

// The sink of one event-stream response. Used by its producer thread only.
class BlockingEventStream final : public EventStream {
 public:
  BlockingEventStream(Connection& connection, bool chunked) : connection_(connection), chunked_(chunked) {}

  bool write(std::string_view bytes) override;
  // True once a write failed: the client is gone or the connection was cut.
  bool broken() const { return broken_; }

 private:
  Connection& connection_;
  const bool chunked_;
  bool broken_ = false;
};

// One accepted WebSocket; see WebSocket.h for the threading contract.
class BlockingWebSocket final : public WebSocket {
 public:
  explicit BlockingWebSocket(Connection& connection) : connection_(connection) {}

  std::optional<Message> receive() override;
  bool send(std::string_view text) override { return write(text, false); }
  bool sendBinary(std::string_view bytes) override { return write(bytes, true); }
  void close() override;

 private:
  bool write(std::string_view bytes, bool binary);

  Connection& connection_;
  std::mutex readMutex_;
  std::mutex writeMutex_;
  bool closed_ = false;  // guarded by readMutex_
};

}  // namespace http::server::detail
