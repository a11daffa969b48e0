// A loopback stand-in for Quib's HTTP API, and the environment that points
// the probe at it.
#pragma once

#include <string>
#include <vector>

#include "server/testing/KyrServerProcess.h"
#include "http/testing/StandInServer.h"

namespace server::testing {

using http::testing::RecordedRequest;
using http::testing::ScriptedAnswer;

// The Orlanza object of a turn as Quib streams it; `extra` is spliced in
// as further members (",\"trace\":{...}").
std::string orlanzaObject(const std::string& extra = "");

// A trace brief member for orlanzaObject.
std::string traceBrief(const std::string& traceId);

// A stream chunk carrying one content delta.
std::string contentChunk(const std::string& content);

// A minimal stored trace at `level`, optionally with a grounding section.
std::string storedTrace(const std::string& level, bool withGrounding);

// The environment that makes the probe talk to `quib` with a bearer token.
Environment tokenEnvironment(const http::testing::StandInServer& quib, const std::string& token = "tok");

}  // namespace server::testing
