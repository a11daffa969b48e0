// The memory node names itself, and each request, with the platform's UUIDs
// (canonical upper-case text).
#pragma once

#include "platform/ids/Uuid.h"

namespace lattix {

using Uuid = platform::ids::Uuid;

}  // namespace lattix
