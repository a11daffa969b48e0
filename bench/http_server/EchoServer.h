#pragma once

// The peer in the HTTP benchmark: the least a Beast server can do. One
// coroutine per connection reads a request and answers it on the same I/O
// thread with its own target as a text body, keeping the connection alive.
// No router, no middleware, no handler pool.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bench {

class EchoServer {
 public:
  // Listens on 127.0.0.1 with an ephemeral port and serves on `threads` threads.
  explicit EchoServer(std::size_t threads);
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  std::uint16_t port() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bench
