// Reading the probe's records from the bytes of Quib's replies.
#pragma once

#include <string_view>

#include "server/probe/QuibHTTP.h"
#include "server/probe/records/Chunk.h"
#include "server/probe/records/GroundingReportPayload.h"
#include "server/probe/records/ProvidersPayload.h"
#include "server/probe/records/Trace.h"

namespace server::probe {

// Each reads one JSON document strictly: a required member must be present
// and not null, an optional one may be absent or null, every member must
// have its type (an integer refuses 2.5), and keys not listed are ignored.
// Each throws platform::json::DecodeError when the bytes do not hold the
// record; there is no partial result.
QuibHTTP::SignIn decodeSignIn(std::string_view bytes);
StreamFailure decodeStreamFailure(std::string_view bytes);
Chunk decodeChunk(std::string_view bytes);
Trace decodeTrace(std::string_view bytes);
ProvidersPayload decodeProviders(std::string_view bytes);
// Reals also read from the strings "inf", "-inf" and "nan".
GroundingReportPayload decodeGroundingReport(std::string_view bytes);

}  // namespace server::probe
