#pragma once

// The writing end of a server-sent-event response. A producer given to
// `Response::events` receives one and writes events until it is done; each
// write leaves the server as one chunk, flushed before the call returns, so a
// client sees every event as soon as it is sent.
//
// Every write blocks until the bytes are handed to the connection and returns
// false once the client has gone or the server is cutting connections at
// shutdown; a producer must then stop. Calls are not synchronised: use the
// stream from one thread at a time (the producer's own).

#include <string_view>

namespace http::server {

class EventStream {
 public:
  virtual ~EventStream() = default;

  // Writes `bytes` as they are (one chunk). An empty write sends nothing.
  virtual bool write(std::string_view bytes) = 0;

  // One event: a "data: " line per line of `data`, then a blank line.
  bool send(std::string_view data);
  // One named event: "event: <event>" and then `data` as above.
  bool send(std::string_view event, std::string_view data);
  // A comment line (": <text>"), which clients ignore; keeps idle streams open.
  bool comment(std::string_view text);
};

}  // namespace http::server
