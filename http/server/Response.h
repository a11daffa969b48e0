#pragma once

// What a handler answers: a status, header fields and either a complete body
// or a producer that streams server-sent events after the head is sent. The
// server adds the framing fields itself (Content-Length or chunked transfer,
// Connection, Server); handlers set only what they mean.

#include "http/server/Headers.h"
#include "http/server/WebSocket.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace http::server {

class EventStream;

struct Response {
  unsigned status = 200;
  Headers headers;
  std::string body;

  // When set, the body is this producer's events instead of `body`. It runs
  // on a thread of its own after the head is written and may take as long as
  // it needs; the response ends when it returns. If it throws, the connection
  // is cut so the client sees a broken stream, never a clean end.
  std::function<void(EventStream&)> events;
  // Set by the router for WebSocket routes: the session that runs once the
  // upgrade is accepted, and its settings. Handlers do not set these.
  std::function<void(WebSocket&)> webSocketSession;
  WebSocketOptions webSocketOptions;

  // A JSON body with Content-Type "application/json".
  static Response json(std::string body, unsigned status = 200);
  // A text body with Content-Type "text/plain; charset=utf-8".
  static Response text(std::string body, unsigned status = 200);
  // No body.
  static Response empty(unsigned status = 204);
  // A server-sent-event stream: status 200, Content-Type "text/event-stream",
  // Cache-Control "no-cache".
  static Response eventStream(std::function<void(EventStream&)> producer);
  // The error answer: `status` with the body {"error":{"message":<message>}}.
  static Response error(unsigned status, std::string_view message);
};

// The answer for an exception that escaped a handler or middleware: an
// HttpError's status and message; 400 with the decoder's message for a body
// that did not decode (platform::json::DecodeError); 500 for anything else,
// whose text is not shown to the client but passed to `unexpected`.
Response responseForError(std::exception_ptr error,
                          const std::function<void(std::string_view)>& unexpected = {});

// The standard reason phrase of a status ("Not Found"); "Unknown" otherwise.
std::string_view reasonPhrase(unsigned status) noexcept;

}  // namespace http::server
