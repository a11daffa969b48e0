// Where graph extraction reads the node's extraction policy: the store's
// current policy in the service, a fixed one in tests. Read afresh for every
// extraction, so that a policy update applies to the next document.
#pragma once

#include "Lattix/policy/ExtractionPolicy.h"

#include <functional>

namespace lattix {

// The policy in force now. Called from any thread.
using ExtractionPolicySource = std::function<ExtractionPolicy()>;

}  // namespace lattix
