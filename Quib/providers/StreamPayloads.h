// Reading one server-sent event payload of a vendor's streamed reply into
// what the stream hands on. One handler per vendor; each stream has its own.
// Handlers never throw: a payload they cannot read is skipped.
#pragma once

#include "Quib/providers/StreamDelta.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace quib {

struct PayloadOutcome {
  // The delta to hand on, if any.
  std::optional<StreamDelta> delta;
  // The reply is complete: the stream ends normally after `delta`.
  bool done = false;
  // The vendor reported a failure: the stream ends with this error.
  std::optional<HostedStreamFailed> failure;
};

// Chat-completions chunks: "[DONE]" ends the reply; the first choice's delta
// gives role, answer text and thinking text; a "finish_reason" ends the
// reply and is handed on with the chunk's delta.
PayloadOutcome handleMistralPayload(std::string_view payload);

// Messages-wire events: "message_start" gives the role, text deltas the
// content, "message_delta" the stop reason (one other than "end_turn" is
// logged as a warning), "message_stop" ends the reply and "error" fails it
// (logged as a warning, cut short).
PayloadOutcome handleMessagesPayload(std::string_view payload, spdlog::logger& logger);

}  // namespace quib
