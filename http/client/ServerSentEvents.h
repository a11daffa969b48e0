// Reading a text/event-stream reply into events.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/client/Client.h"

namespace http {

// One dispatched server-sent event.
struct ServerSentEvent {
  // The "event" field; "message" when the event named none.
  std::string type = "message";
  // The "data" lines of the event joined with line feeds.
  std::string data;
  // The last "id" field seen on the stream so far.
  std::string lastEventId;
};

// Assembles events from the lines of an event stream, by the rules of the
// event-stream format: "field: value" or "field:value" lines, ":" comments,
// a blank line dispatching the event; an event without data is dropped.
//
// Not thread-safe: one owner feeds lines.
class ServerSentEventParser {
 public:
  // Takes the next line (without its terminator); returns the event that a
  // blank line completes.
  std::optional<ServerSentEvent> feed(std::string_view line);

 private:
  ServerSentEvent pending_;
  bool hasData_ = false;
  std::string lastEventId_;
};

// The next event of an event-stream reply; nothing once the body has ended
// (an unfinished last event is dropped, as the format requires). Throws
// TransferError as Response::readLine does.
std::optional<ServerSentEvent> readEvent(Response& response, ServerSentEventParser& parser);

}  // namespace http
