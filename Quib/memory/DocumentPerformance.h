// Adds a turn's per-document retrieval statistics to the service's owner
// registry, where the leaderboard reads them. The registry change is one
// short critical section and its save is debounced in the background, so
// the call is cheap enough to make after a reply; an empty map changes
// nothing. Thread-safe.
#pragma once

#include "Quib/core/RegistryMutator.h"

#include <map>
#include <string>

namespace quib {

void accumulatePerformance(RegistryMutator& registry, const std::map<std::string, DocumentStats>& statistics);

}  // namespace quib
