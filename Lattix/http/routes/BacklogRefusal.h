// The answer to a write the store refused because its backlog of accepted,
// unfiled documents is full: 503 with the error body and a Retry-After
// field (whole seconds) telling the caller when to send it again.
#pragma once

#include "Lattix/store/queue/WriteBacklogFullError.h"
#include "http/server/Response.h"

namespace lattix {

http::server::Response backlogRefusal(const WriteBacklogFullError& full);

}  // namespace lattix
