// Fetching one stored decode trace from Quib.
#pragma once

#include <string>

#include "server/probe/QuibHTTP.h"
#include "server/probe/records/Trace.h"

namespace server::probe {

// The path of the trace `id`: the id is escaped as one path segment, so it
// can never reach another route.
std::string tracePath(const std::string& id);

// GETs the trace and reads it. Throws ProbeError for a status outside 2xx,
// transport errors, and the JSON reader's error for a body that is not a
// trace.
Trace fetchTrace(const QuibHTTP& http, const std::string& id);

}  // namespace server::probe
