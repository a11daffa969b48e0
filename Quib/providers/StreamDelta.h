// One piece of a streamed reply, and the failures that end a hosted stream.
#pragma once

#include "Quib/providers/LocalInference.h"
#include "platform/json/Encoder.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quib {

// Written with only the members that are present; read ignoring other keys.
struct StreamDelta {
  std::optional<std::string> role{};
  std::optional<std::string> content{};
  std::optional<LocalOrlanzaDiagnostics> orlanza{};
  std::optional<std::string> reasoning{};
  // Why the reply ended, as the vendor said it ("stop", "max_tokens", ...),
  // on the last delta of a reply that gives one.
  std::optional<std::string> finishReason{};

  void encode(platform::json::Encoder& out) const;
  static StreamDelta decode(const platform::json::Decoder& in);
};

// A hosted stream answered with a status outside 200-299. what() is
// "Provider answered HTTP <status>: <body>".
class HostedStreamRejected : public std::runtime_error {
 public:
  // `body` is cut to its first 2048 bytes and read as UTF-8.
  HostedStreamRejected(int status, std::string_view body);

  int status() const noexcept { return status_; }
  const std::string& body() const noexcept { return body_; }

 private:
  int status_;
  std::string body_;
};

// A hosted stream that did not end as a finished reply: the vendor sent an
// error event, or the answer stopped before the reply's end marker.
class HostedStreamFailed : public std::runtime_error {
 public:
  // "Provider stream ended before the reply was complete."
  static HostedStreamFailed cutOff();
  // "Provider stream reported an error: <the event, at most 2048 bytes>"
  static HostedStreamFailed errorEvent(std::string_view payload);

 private:
  using std::runtime_error::runtime_error;
};

}  // namespace quib
