// The payloads of a streamed chat reply, read ahead on a thread of their own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/client/Client.h"

namespace server::probe {

// Reads a server-sent-event reply on a background thread and hands its
// payloads to the consumer in arrival order. The buffer has no bound, so a
// slow consumer never stalls the transfer.
//
// Payloads: a line that begins with "data: " (one space) gives the rest of
// the line; a rest of "[DONE]" ends the stream and nothing after it is read.
// Every other line is skipped. Each data line is one payload: several data
// lines of one event are not joined.
//
// next() is for one consumer thread. Dropping the stream cancels the
// transfer and waits for the reading thread to end.
class EventStream {
 public:
  explicit EventStream(http::Response response);
  EventStream(EventStream&&) noexcept;
  EventStream& operator=(EventStream&&) = delete;
  ~EventStream();

  // The next payload, waiting for it; nothing once the stream has ended
  // normally. Throws the transfer's error once the payloads read before it
  // have been taken.
  std::optional<std::string> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace server::probe
