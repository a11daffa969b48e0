// The store keeps the stack's per-document usage statistics in its registry.
#pragma once

#include "Kyr/records/DocumentStats.h"

namespace lattix {

using kyr::DocumentStats;

}  // namespace lattix
