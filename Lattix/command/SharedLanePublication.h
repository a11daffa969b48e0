// Publishes, for the document store's visibility rules, the lanes that every
// app of the stack shares.
#pragma once

#include "Kyr/records/KyrLanes.h"

namespace lattix {

// Replaces the process's shared lanes with the lanes that `lanes` gives the
// stack's shared apps (apps without a lane are left out).
void publishSharedLanes(const kyr::KyrLanes& lanes);

}  // namespace lattix
