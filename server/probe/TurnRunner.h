// One streamed chat turn of the probe.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "server/probe/Connection.h"
#include "server/probe/records/OrlanzaDiagnostics.h"

namespace server::probe {

// The outcome of one turn.
struct TurnResult {
  // Every non-empty content delta, in arrival order.
  std::string text;
  // The last Orlanza object a readable chunk carried.
  std::optional<OrlanzaDiagnostics> orlanza;
  // Seconds from the start of the turn to the first content.
  std::optional<double> ttft;
  // Seconds from the start of the turn to the end of its stream.
  double total = 0;
  // How many error frames the stream carried.
  int errorFrames = 0;
};

// Posts `body` (a chat-completions request with streaming on) to
// "v1/chat/completions" and reads the reply's events: an error frame prints
// "\n[stream error] <message>" and the turn goes on; a chunk adds its
// contents to the text and may replace the Orlanza object; a payload that
// reads as neither is skipped. With `echo`, each content is written to
// `out` and flushed as it arrives, and a line end closes the answer.
// Failures of the request or the stream propagate; nothing more is printed
// for the turn then.
TurnResult runTurn(const Connection::Session& session, const std::string& body, bool echo, std::ostream& out);

}  // namespace server::probe
