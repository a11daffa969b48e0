#include "Lattix/command/DatabaseShutdown.h"

namespace lattix {

void shutDown(Database& database) {
  // The write queue runs its jobs in arrival order, and an empty group
  // removal changes nothing: once it has run, every write queued before it
  // has run too.
  database.removeGroups({}, "", kyr::LaneID::unscoped());
  database.tableMutator().flushAllForShutdown();
  database.registryMutator().flushForShutdown();
}

}  // namespace lattix
