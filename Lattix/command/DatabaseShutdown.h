// The last step of the service: every write the store has queued runs, then
// the partition tables and then the registry are written out, so nothing a
// caller was told is filed is lost at shutdown.
#pragma once

#include "Lattix/store/Database.h"

namespace lattix {

// REQUIRES: nothing queues further writes (the HTTP server has stopped and
// drained its background work).
void shutDown(Database& database);

}  // namespace lattix
